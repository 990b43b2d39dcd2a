// SPDX-License-Identifier: GPL-3.0-or-later
// -E names extern.cfg, whose umlaut setting converts the Maus ID of every
// chain line written; the log shows the ID as found.
#include <gtest/gtest.h>

#include <string>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// The parent entered MausNet in the box of Koeln, whose name holds the
// O umlaut (the byte 0x99).
const std::string parent_id = "A7@K\x99LN";
// The reply has no Message-ID of its own, only the reference to its parent.
const std::string reply = "#A8@GW1\r\nGde.test\r\nRparent.2@uni.example\r\n:Antwort\r\n";

// The ID database is written by hand, so the parent is known without an earlier run that would
// have to thread it.
class UmlautRun : public Night {
protected:
    UmlautRun()
    {
        // The version is joined on as a string of its own: inside one literal the last \xff would
        // take the digits 150 as part of its escape. The parent's key has the domain in upper
        // case, although the reply names it in lower case, and its value is the stamp 0x5F000000,
        // low byte first, followed by the ID.
        write_database(dir / "db/fendlow.gdb",
                       {{version_record_key, std::string("\xff\xff\xff\xff") + "150"},
                        {"parent.2@UNI.EXAMPLE", std::string("\0\0\0\x5f", 4) + parent_id}});
        write_file(dir / "outfile.txt", reply);
    }

    ProgramResult run(const std::vector<std::string>& options) { return run_night(fendlow_program, options); }

    std::string chain_line() const
    {
        // Finds the first line that begins with a minus and returns it with the minus but without
        // its line ends: "\r\n-A7@KOLN\r\n" gives "-A7@KOLN". An outfile without a chain gives the
        // empty string.
        const std::string out = read_file(dir / "outfile.txt");
        const auto start = out.find("\r\n-");
        return start == std::string::npos ? "" : out.substr(start + 2, out.find("\r\n", start + 2) - start - 2);
    }

    std::string log() const { return Night::log(fendlow_program); }
};

TEST_F(UmlautRun, SettingDecidesTheChainId)
{
    // The byte 0x99 becomes O in the first case and the two letters Oe in the second; a list of
    // only three letters leaves the ID unchanged.
    const struct {
        const char* setting;
        std::string chain;
    } cases[] = {
        {"; Umlaute fuer Maus-IDs\r\nUmlaute := \"aouAOUs\" ;\r\n", "-A7@KOLN"},
        {"Umlaute:=\"\";\r\n", "-A7@KOeLN"},
        {"Umlaute:=\"aou\";\r\n", "-" + parent_id},
    };
    for (const auto& c : cases) {
        // The run before has put its chain line into the outfile, so each case starts again from
        // the bare reply.
        write_file(dir / "outfile.txt", reply);
        write_file(dir / "extern.cfg", c.setting);
        const ProgramResult result = run({"-E", "extern.cfg"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(chain_line(), c.chain) << c.setting;
        const std::string text = log();
        EXPECT_NE(text.find("Outfilename: ./outfile.txt\nExtern.cfg: extern.cfg\nDB-Puffer: 100\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("+-" + parent_id + " in DE.TEST\n"), std::string::npos) << text;
    }
}

TEST_F(UmlautRun, WithoutTheOptionIdsKeepTheirUmlauts)
{
    // The file is there with a setting that would convert, so only the absent option can explain
    // the unchanged ID.
    write_file(dir / "extern.cfg", "Umlaute:=\"\";\r\n");
    const ProgramResult result = run({});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(chain_line(), "-" + parent_id);
    EXPECT_EQ(log().find("Extern.cfg"), std::string::npos);
}

TEST_F(UmlautRun, MissingFileIsReportedAndNothingConverted)
{
    // A missing extern.cfg does not fail the run: it still ends with status 0 and chains the
    // reply.
    const ProgramResult result = run({"-v", "-E", "extern.cfg"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole output is compared. The literals are split after \x99 because the f that follows
    // would count as a hex digit of the escape.
    EXPECT_EQ(result.out, std::string(fendlow_program.banner) + "\n\n"
                          "Fehler beim \x99" "ffnen des extern.cfg!\n"
                          "Keine Umlautkonvertierung in Maus-IDs m\x94" "glich\n"
                          "Bitte SysOp benachrichtigen!\n\n"
                          "Bitte warten  \bFertig.\n\n");
    // Only the log gives the system's reason, and it does so before the databases are reported.
    EXPECT_NE(log().find("Extern.cfg: extern.cfg\nFehler beim \x99" "ffnen des extern.cfg\n"
                         "Grund: extern.cfg: No such file or directory\nDB-Puffer: 100\n"),
              std::string::npos);
    EXPECT_EQ(chain_line(), "-" + parent_id);
}

}  // namespace
}  // namespace fendlow::test
