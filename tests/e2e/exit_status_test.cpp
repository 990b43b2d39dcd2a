// SPDX-License-Identifier: GPL-3.0-or-later
// The exit status tells the truth: a run log that could not be written
// wholly, and Message-IDs that the linker could not store, end the run
// with status 2.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/records.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

struct LogCase {
    const char* name;
    std::string binary;
    std::vector<std::string> extra;
    const char* log;
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogWriteError : public testing::TestWithParam<LogCase> {};

TEST_P(LogWriteError, EndsWithStatusTwoAndOneLine)
{
    const LogCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "db");
    write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));  // CR LF, as the linker writes them
    write_database(dir / "db/fendlow.gdb", {{"DB_Version", version_value("150")}});
    std::vector<std::string> args{c.binary, "-d", "db"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());

    // The log lies on a full disk.
    const ProgramResult result = run_program(c.binary, args, dir.path(), fault_env(std::string("full:") + c.log));

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, std::string("Das Logfile ") + c.log +
                              " konnte nicht vollst\x84ndig geschrieben werden: No space left on device\n");
    EXPECT_EQ(read_file(dir / c.log), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogWriteError,
    testing::Values(LogCase{"Linker", FENDLOW_BIN, {"-i", "."}, "db/fendlow.log"},
                    LogCase{"LinkerLineBuffered", FENDLOW_BIN, {"-i", ".", "-x", "1"}, "db/fendlow.log"},
                    LogCase{"Reorganiser", REORGFENDLOW_BIN, {}, "db/rfendlow.log"},
                    LogCase{"Converter", MORLUNE_BIN, {}, "db/morlune.log"}),
    [](const testing::TestParamInfo<LogCase>& p) { return std::string(p.param.name); });

TEST(LinkerStoreFailure, RunGoesOnEndsWithTwoAndKeepsTheBackup)
{
    TempDir dir;
    fs::create_directory(dir / "db");
    const std::string messages = outfile_of(2000, "\r\n");
    write_file(dir / "outfile.txt", messages);
    write_database(dir / "db/fendlow.gdb", {{"DB_Version", version_value("150")}});

    // The database's disk is full after the file has grown by 16 KB.
    const ProgramResult result = run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k"}, dir.path(),
                                             fault_env("write:db/fendlow.gdb:16384"));

    EXPECT_EQ(result.status, 2);
    const std::string log = read_file(dir / "db/fendlow.log");
    EXPECT_NE(log.find(" nicht eingef\x81gt\n"), std::string::npos) << log;
    EXPECT_NE(log.find("    2000 Usenet-MIDs und\n"), std::string::npos) << "the counters stay as they are:\n" << log;
    EXPECT_NE(log.find("\nNicht alle Eintr\x84ge wurden gespeichert, das Backup ./outfile.fdl bleibt erhalten\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(read_file(dir / "outfile.txt") == messages) << "the messages go on to MausNet";
    ASSERT_TRUE(file_exists(dir / "outfile.fdl")) << "-k keeps the backup all the same";
    EXPECT_TRUE(read_file(dir / "outfile.fdl") == messages);

    // With room again, the backup teaches the database what it missed.  The
    // store that failed half way left a bucket unwritten: the library finds
    // it at the first store and the database is recovered, the bucket and
    // its records of earlier runs lost, which the status tells.
    const ProgramResult again =
        run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", "outfile.fdl", "-n"}, dir.path());
    const std::string second_log = read_file(dir / "db/fendlow.log");
    EXPECT_NE(second_log.find("Die Datenbank db/fendlow.gdb war besch\x84" "digt und wurde wiederhergestellt: "),
              std::string::npos)
        << second_log;
    EXPECT_EQ(again.status, 2);
    const auto records = read_database(dir / "db/fendlow.gdb");
    EXPECT_EQ(records.size(), 2001u);
    ASSERT_EQ(records.count("m1999@EXAMPLE.COM"), 1u);
    EXPECT_EQ(value_text(records.at("m1999@EXAMPLE.COM")), "A1999@BOX");
}

}  // namespace
}  // namespace fendlow::test
