// SPDX-License-Identifier: GPL-3.0-or-later
// What the linker leaves in the ID database, read back through GDBM.
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "db/records.h"
#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Runs the linker on small outfiles and checks the keys, stamps, texts and size limits of the
// records it leaves. A test hands run() an outfile and a stamp, then reads the database back
// through records() and, where a message matters, the log. Runs within one test share a directory,
// so a later run meets the records of the earlier ones.
constexpr std::uint32_t day1 = 780000000, day2 = 780086400;

class FendlowRecords : public Night {
protected:
    // One run over the outfile, stamped with the given time (-T).
    ProgramResult run(const std::string& outfile, std::uint32_t stamp, std::vector<std::string> options = {},
                      const std::vector<std::string>& env = {})
    {
        write_file(dir / "outfile.txt", outfile);
        // Dated after the write, which would otherwise leave the current time on the file.
        const utimbuf dated{stamp, stamp};
        ::utime((dir / "outfile.txt").c_str(), &dated);
        options.insert(options.begin(), "-T");
        return run_night(fendlow_program, options, env);
    }
    Records records() { return read_database(dir.db("fendlow.gdb")); }
    std::string log() { return Night::log(fendlow_program); }
};

TEST_F(FendlowRecords, AMessageRecordIsStampAndMausId)
{
    ASSERT_EQ(run("#A1@B1\nGde.test\nIuser@example.com\n:x\n", day1).status, 0);
    const auto db = records();
    ASSERT_EQ(db.size(), 2u);
    EXPECT_EQ(hex_bytes(db.at(version_record_key)), "ff ff ff ff 31 35 30");
    // 780000000 is 0x2e7ddb00, stored low byte first as 00 db 7d 2e; A1@B1 follows as plain text.
    // In the key only the part after the @ is put in capitals.
    EXPECT_EQ(hex_bytes(db.at("user@EXAMPLE.COM")), "00 db 7d 2e 41 31 40 42 31");
}

TEST_F(FendlowRecords, ACrosspostCollectsOneMausIdPerGroupAndTakesTheNewStamp)
{
    ASSERT_EQ(run("#A1@X\nGde.test\nIcp@x\n:x\n", day1).status, 0);
    ASSERT_EQ(run("#B2@Y\nGde.alt\nIcp@x\n:x\n#C3@Z\nGde.test\nIcp@x\n:x\n", day2).status, 0);
    const std::string value = records().at("cp@X");
    EXPECT_EQ(value_stamp(value), day2);
    // The first Maus ID stands without its group; later ones follow as #group#ID pairs in outfile
    // order. The record has a single stamp, so day2 now covers A1@X too.
    EXPECT_EQ(value_text(value), "#A1@X#DE.ALT#B2@Y#DE.TEST#C3@Z");
    // The same Maus ID again changes nothing, not even the stamp.
    ASSERT_EQ(run("#B2@Y\nGde.alt\nIcp@x\n:x\n", day2 + 99).status, 0);
    EXPECT_EQ(records().at("cp@X"), value);
}

TEST_F(FendlowRecords, NoUpdateStillCreatesTheDatabase)
{
    ASSERT_EQ(run("#A1@B1\nGde.test\nIm@x\n:x\n", day1, {"-o"}).status, 0);
    const auto db = records();
    ASSERT_EQ(db.size(), 1u);
    EXPECT_EQ(db.count(version_record_key), 1u);
}

TEST_F(FendlowRecords, FieldsAreCutAtTheirSizes)
{
    const std::string maus_id = "A" + std::string(40, '1') + "@BOX";
    const std::string message_id = std::string(300, 'm') + "@x";
    const std::string group = "de." + std::string(200, 'g');
    ASSERT_EQ(run("#" + maus_id + "\nG" + group + "\nI" + message_id + "\n:x\n", day1).status, 0);
    const auto db = records();
    ASSERT_EQ(db.size(), 2u);
    // The message ID of 302 characters is cut to 255, so the key loses its @x. The Maus ID of 45
    // keeps 31.
    ASSERT_EQ(db.count(std::string(255, 'm')), 1u);
    EXPECT_EQ(value_text(db.at(std::string(255, 'm'))), maus_id.substr(0, 31));
}

TEST_F(FendlowRecords, AnIdTextIsNeverStoredLongerThanARecordHolds)
{
    std::string outfile;
    // Uncut, the record would need 4883 bytes: 4 for the stamp, 12 for the first ID with its #,
    // and 199 pairs of 23 to 25 bytes.
    for (int i = 0; i < 200; ++i)
        outfile += "#A" + std::to_string(100000 + i) + "@BOX\nGde.group." + std::to_string(i) + "\nIbig@x\n:x\n";
    ASSERT_EQ(run(outfile, day1, {"-B", "1"}).status, 0);
    const std::string value = records().at("big@X");
    EXPECT_LE(value.size(), 4095u);
    EXPECT_EQ(value.find("#DE.GROUP.199#"), std::string::npos);
    EXPECT_NE(log().find("Eintrag big@X zu lang, A100199@BOX in DE.GROUP.199 nicht gespeichert\n"),
              std::string::npos);
    // Messages whose ID found no room are still counted.
    EXPECT_NE(log().find("     200 Usenet-MIDs und\n"), std::string::npos);
}

TEST_F(FendlowRecords, TheMausNetDomainComesFromTheEnvironment)
{
    const std::string outfile = "#A1@XY1\nGde.m\nIA1@XY1.maus.example\n:own box\n#A2@XY2\nGde.m\nRx.a5@HUB.maus.example\n:x\n";
    ASSERT_EQ(run(outfile, day1, {}, {"FENDLOW_MAUS_DOMAIN=.maus.example"}).status, 0);
    // Checked before the second run, which stores this very key in the same database.
    EXPECT_EQ(records().count("A1@XY1.MAUS.EXAMPLE"), 0u);
    EXPECT_NE(log().find("--A5@HUB in DE.M\n"), std::string::npos);
    EXPECT_NE(read_file(dir / "outfile.txt").find("Rx.a5@HUB.maus.example\r\n-A5@HUB\r\n:x\r\n"), std::string::npos);

    // The built-in suffix is .MAUS.DE: this reference then fails.
    ASSERT_EQ(run(outfile, day1, {}, {"FENDLOW_MAUS_DOMAIN="}).status, 0);
    EXPECT_EQ(records().count("A1@XY1.MAUS.EXAMPLE"), 1u);
    EXPECT_NE(log().find("#-x.a5@HUB.MAUS.EXAMPLE in DE.M mit ID A2@XY2\n"), std::string::npos);
}

}  // namespace
}  // namespace fendlow::test
