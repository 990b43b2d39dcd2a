// SPDX-License-Identifier: GPL-3.0-or-later
// The exit status tells the truth: a run log that could not be written
// wholly ends the run with status 2 (full_disk_test.cpp: a linker run then
// leaves the night as it was).
#include <gtest/gtest.h>

#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

struct LogCase {
    const char* name;
    const Program* program;
    std::vector<std::string> extra;  // behind its night's words
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogWriteError : public NightWithParam<LogCase> {};

TEST_P(LogWriteError, EndsWithStatusTwoAndOneLine)
{
    const LogCase& c = GetParam();
    const std::string log = std::string("db/") + c.program->log;
    dir.write_outfile(outfile_of(3, "\r\n"));  // CR LF, as the linker writes them
    write_database(dir.db("fendlow.gdb"), version_record(id_db_version));

    // The log lies on a full disk.
    const ProgramResult result = run_night(*c.program, c.extra, fault_env("full:" + log));

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Das Logfile " + log +
                              " konnte nicht vollst\x84ndig geschrieben werden: No space left on device\n");
    EXPECT_EQ(read_file(dir / log), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogWriteError,
    testing::Values(LogCase{"Linker", &fendlow_program, {}}, LogCase{"LinkerLineBuffered", &fendlow_program, {"-x", "1"}},
                    LogCase{"Reorganiser", &reorgfendlow_program, {}}, LogCase{"Converter", &morlune_program, {}}),
    [](const testing::TestParamInfo<LogCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fendlow::test
