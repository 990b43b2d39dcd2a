// SPDX-License-Identifier: GPL-3.0-or-later
// Databases of the older layout, converted once by morlune, are accepted by
// the linker and the reorganiser with every record carried over.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "db/records.h"
#include "e2e/morlune_support.h"

namespace fendlow::test {
namespace {

using namespace std::string_literals;

// Checks that databases written by morlune work as input for the other two programs. Before each
// test, SetUp writes an ID and a CRC database in the older layout, converts both in one run and
// keeps the results in id_records and crc_records. One test then gives the linker replies whose
// parents exist only in the converted database; the other runs the reorganiser and compares what
// it leaves with the kept copies.
class ConvertedDatabases : public Night {
protected:
    void SetUp() override
    {
        // Current times make the records recent, so age gives the reorganiser no ground to drop
        // them.
        const std::string now = std::to_string(std::time(nullptr));
        write_old_database(dir.db("fendlow.gdb"), "-1#100",
                           {{old_key("<parent@HOST.EXAMPLE>"), now + "#A1@GW1"},
                            {old_key("<cross@HOST.EXAMPLE>"), now + "##A2@GW1#DE.TEST#B2@GW2"}});
        write_old_database(dir.db("skellan.gdb"), "-1#101", {{old_key("1f"), now + "#A1@GW1"}});
        const ProgramResult result = run_morlune(dir, {"-v"});
        // A fatal failure in SetUp makes googletest skip the test body, so neither program runs on
        // unconverted databases.
        ASSERT_EQ(result.status, 0);
        ASSERT_EQ(result.out,
                  morlune_banner + "\n\n" + id_screen_caption + done_line + crc_screen_caption + done_line);
        id_records = read_database(dir.db("fendlow.gdb"));
        crc_records = read_database(dir.db("skellan.gdb"));
    }

    Records id_records, crc_records;
};

TEST_F(ConvertedDatabases, LinkerChainsRepliesFromThem)
{
    // The references have the host in lower case, the stored keys in upper case, and must still
    // match. The second reply is in de.test, so the cross-posted record has to yield B2@GW2, not
    // its leading A2@GW1.
    write_file(dir / "outfile.txt", "#B1@GW1\r\nGde.rec\r\nI<reply1@host.example>\r\nR<parent@host.example>\r\n:Ja.\r\n"
                                    "#B3@GW1\r\nGde.test\r\nI<reply2@host.example>\r\nR<cross@host.example>\r\n:Nein.\r\n");
    const ProgramResult result = run_program(FENDLOW_BIN, {FENDLOW_BIN, "-d", dir / "db", "-i", dir.path(), "-f"});
    EXPECT_EQ(result.status, 0) << read_file(dir.db("fendlow.log"));
    EXPECT_EQ(read_file(dir / "outfile.txt"),
              "#B1@GW1\r\nGde.rec\r\nI<reply1@host.example>\r\nR<parent@host.example>\r\n-A1@GW1\r\n:Ja.\r\n"
              "#B3@GW1\r\nGde.test\r\nI<reply2@host.example>\r\nR<cross@host.example>\r\n-B2@GW2\r\n:Nein.\r\n");
}

TEST_F(ConvertedDatabases, ReorganiserKeepsEveryRecentRecord)
{
    const ProgramResult result = run_program(REORGFENDLOW_BIN, {REORGFENDLOW_BIN, "-d", dir / "db"});
    EXPECT_EQ(result.status, 0) << read_file(dir.db("rfendlow.log"));
    for (auto [path, before] : {std::pair{dir.db("fendlow.gdb"), id_records}, std::pair{dir.db("skellan.gdb"), crc_records}}) {
        Records after = read_database(path);
        // The reorganiser adds this record itself; the copies taken before its run lack it.
        after.erase(last_reorg_record_key);
        EXPECT_EQ(after, before) << path;
    }
}

}  // namespace
}  // namespace fendlow::test
