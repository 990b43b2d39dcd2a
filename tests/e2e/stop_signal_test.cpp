// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP in the middle of a run end it as a failure
// does: one log line naming the signal, status 2, and what the run had
// begun undone (the outfile back under its name, no temporary database) or
// stopped between two steps (an in-place expiry, with its database closed).
#include <gtest/gtest.h>

#include <csignal>

#include "db/gdbm_file.h"
#include "interrupted_programs.h"

namespace fendlow::test {
namespace {

struct Signal {
    int number;
    const char* name;
};

const Signal signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

int expired_left(const Records& records)
{
    int count = 0;
    for (const auto& [key, value] : records)
        if (key != "DB_Version" && value_stamp(value) == 1000)
            ++count;
    return count;
}

void expect_left_as_it_was(const InterruptedProgram& p, const TempDir& dir, const Records& before)
{
    const std::string name = p.name;
    if (name == "fendlow") {
        EXPECT_EQ(read_file(dir / "outfile.txt"), numbered_outfile(2000));
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
        EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
        // What was recorded before the stop stays, in a database that opens.
        const Records records = read_database(dir / "db/fendlow.gdb");
        EXPECT_GE(records.size(), 500u);
        EXPECT_LT(records.size(), 2001u);
    } else if (name == "reorgfendlow_in_place") {
        // Stopped between two deletions: exactly the ones done are gone.
        const Records records = read_database(dir / "db/fendlow.gdb");
        EXPECT_EQ(records.size(), 2001u - 300u);
        EXPECT_EQ(expired_left(records), 1000 - 300);
        EXPECT_EQ(records.count("DB_LastReorg"), 0u);
    } else if (name == "reorgfendlow_rebuild") {
        EXPECT_EQ(read_database(dir / "db/fendlow.gdb"), before);
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
    } else {
        EXPECT_EQ(read_database(dir / "db/fendlow.gdb"), before);
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
    }
}

TEST(StopSignal, EndsEveryProgramLikeAFailure)
{
    for (const auto& p : interrupted_programs()) {
        for (const auto& signal : signals) {
            SCOPED_TRACE(std::string(p.name) + " " + signal.name);
            TempDir dir;
            prepare(p, dir);
            const Records before = file_exists(dir / "db/fendlow.gdb") ? read_database(dir / "db/fendlow.gdb") : Records{};
            StartedProgram running(p.program, argv_of(p), dir.path(), stop_env(p.stop_after, p.stop_count));
            ASSERT_TRUE(running.wait_stopped());
            running.send(signal.number);
            const ProgramResult result = running.finish();
            EXPECT_EQ(result.status, 2);
            const std::string log = without_stamps(read_file(dir / ("db/" + std::string(p.log))));
            const std::string ending =
                std::string("\nAbbruch durch das Signal ") + signal.name + "\n\nEndzeit: <time>\n\n";
            ASSERT_GE(log.size(), ending.size());
            EXPECT_EQ(log.substr(log.size() - ending.size()), ending);
            expect_left_as_it_was(p, dir, before);
        }
    }
}

}  // namespace
}  // namespace fendlow::test
