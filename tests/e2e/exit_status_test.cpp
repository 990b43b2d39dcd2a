// SPDX-License-Identifier: GPL-3.0-or-later
// The exit status tells the truth: a run log that could not be written
// wholly ends the run with status 2 (full_disk_test.cpp: a linker run then
// leaves the night as it was).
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
    write_database(dir / "db/fendlow.gdb", {{version_record_key, version_value(id_db_version)}});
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

}  // namespace
}  // namespace fendlow::test
