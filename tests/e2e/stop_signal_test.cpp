// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP in the middle of a run end it as a failure
// does: one log line naming the signal, status 2, and what the run had
// begun undone: the outfile back under its name, the database as it was
// before the run (its snapshot put back), no temporary database.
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

void expect_left_as_it_was(const InterruptedProgram& p, const TempDir& dir, const Records& before)
{
    if (std::string(p.name) == "fendlow") {
        EXPECT_EQ(read_file(dir / "outfile.txt"), outfile_of(2000, "\r\n"));
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
        EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    }
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb"), before);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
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

// Once the linker has begun its commit, a signal changes nothing: the run
// completes.  Stopped here after its second unlink: the stale backup's,
// then the snapshot's.
TEST(StopSignal, AfterTheCommitHasBegunTheRunCompletes)
{
    const InterruptedProgram& p = interrupted_programs().front();
    TempDir dir;
    prepare(p, dir);
    StartedProgram running(p.program, argv_of(p), dir.path(), stop_env("unlink", 2));
    ASSERT_TRUE(running.wait_stopped());
    ASSERT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
    running.send(SIGTERM);
    EXPECT_EQ(running.finish().status, 0);
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp")) << "the new outfile has taken the outfile's name";
    EXPECT_TRUE(file_exists(dir / "outfile.fdl")) << "the backup of a complete run";
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb").size(), 2101u);
    EXPECT_EQ(without_stamps(read_file(dir / "db/fendlow.log")).find("Abbruch"), std::string::npos);
}

}  // namespace
}  // namespace fendlow::test
