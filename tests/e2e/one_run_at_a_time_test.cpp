// SPDX-License-Identifier: GPL-3.0-or-later
// A second run of a program beside a running one in the same directory
// says so on the error output, ends with status 2 and touches nothing: not
// the first run's log, not the outfile, not a database.  The first run
// then goes on to its normal end.
#include <gtest/gtest.h>

#include "interrupted_programs.h"
#include "support/night.h"

namespace fendlow::test {
namespace {

TEST(OneRunAtATime, SecondRunOfEachProgramTouchesNothing)
{
    for (const auto& p : interrupted_programs()) {
        SCOPED_TRACE(p.name);
        NightDir dir;
        prepare(p, dir);
        StartedProgram first(p.program, argv_of(p), dir.path(), stop_env(p.stop_after, p.stop_count));
        ASSERT_TRUE(first.wait_stopped());

        const auto before = snapshot(dir);
        const ProgramResult second = run(p, dir);
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(second.err,
                  std::string(p.banner_name) + ": Im Verzeichnis db/ l\x84uft schon ein anderer Lauf, Abbruch\n");
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(snapshot(dir), before);

        const ProgramResult result = first.finish();
        EXPECT_EQ(result.status, 0);
        const std::string log = read_file(dir.db(p.log));
        EXPECT_EQ(log.find('\0'), std::string::npos);
        EXPECT_EQ(log.find("unterbrochen"), std::string::npos);
        EXPECT_NE(without_stamps(log).find("\nEndzeit: <time>\n\n"), std::string::npos);
    }
}

TEST(OneRunAtATime, TheLinkersRecoveryRunBesideABatchIsRefused)
{
    // The backup read with -n shares the directory's log with the batch.
    const auto& p = interrupted_programs().front();
    NightDir dir;
    prepare(p, dir);
    StartedProgram batch(p.program, argv_of(p), dir.path(), stop_env(p.stop_after, p.stop_count));
    ASSERT_TRUE(batch.wait_stopped());
    const auto before = snapshot(dir);
    const ProgramResult recovery =
        dir.run(fendlow_program, {"-d", "db", "-i", "outfile.fdl", "-n"});
    EXPECT_EQ(recovery.status, 2);
    EXPECT_EQ(recovery.err, banner_name(fendlow_program) + ": Im Verzeichnis db/ l\x84uft schon ein anderer Lauf, Abbruch\n");
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_EQ(batch.finish().status, 0);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), outfile_of(2000, "\r\n"));
}

}  // namespace
}  // namespace fendlow::test
