// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP in the middle of a run end it as a failure
// does: one log line naming the signal, status 2, and what the run had
// begun undone: the outfile back under its name, the database as it was
// before the run (its snapshot put back), no temporary database.  Once the
// linker has begun its commit, no signal ends it: at no step of the commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>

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

// A night of the linker with both databases, whose records carry the
// outfile's time (-T): the same night in every try.
class CommitSignal : public testing::Test {
protected:
    struct Night {
        std::string outfile, backup;
        Records id_records, crc_records;
        bool operator==(const Night&) const = default;
    };

    void prepare() const
    {
        namespace fs = std::filesystem;
        fs::remove_all(dir / "db");
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp", "trace"})
            fs::remove(dir / name);
        fs::create_directory(dir / "db");
        write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 100);
        write_healthy_database(dir / "db/skellan.gdb", crc_db_version, 100);
        write_file(dir / "outfile.txt", outfile_of(300, "\r\n"));
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "outfile.txt").c_str(), times, 0), 0);
    }
    ProgramResult fendlow(const std::vector<std::string>& env) const
    {
        return run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-f", "-T"}, dir.path(), env);
    }
    Night night() const
    {
        const auto bytes = [&](const char* name) {
            return file_exists(dir / name) ? read_file(dir / name) : "(none)";
        };
        return {bytes("outfile.txt"), bytes("outfile.fdl"), read_database(dir / "db/fendlow.gdb"),
                read_database(dir / "db/skellan.gdb")};
    }

    TempDir dir;
};

// A SIGTERM after each traced step of the commit: the databases' syncs,
// the new outfile's, the record's commit, each snapshot's removal and its
// directory's sync, the new outfile's rename, the record's removal.  None
// of them may be followed by a stop point: the run completes the night.
TEST_F(CommitSignal, NoStepOfTheCommitEndsTheRun)
{
    prepare();
    ASSERT_EQ(fendlow(shim_env({"FENDLOW_TRACE=" + (dir / "trace")})).status, 0);
    const Night complete = night();
    std::vector<std::string> trace;
    std::istringstream lines(read_file(dir / "trace"));
    for (std::string line; std::getline(lines, line);)
        trace.push_back(line);
    // The threading traces nothing: the commit is what comes after the new
    // outfile's creation, and it begins with the databases' syncs.
    const auto created = std::find(trace.rbegin(), trace.rend(), "create ./outfile.txt.tmp");
    ASSERT_NE(created, trace.rend());
    const auto commit = static_cast<std::size_t>(trace.rend() - created);
    ASSERT_LT(commit, trace.size());
    ASSERT_TRUE(trace[commit] == "msync" || trace[commit].find("fendlow.gdb") != std::string::npos) << trace[commit];

    std::map<std::string, int> calls;
    int signalled = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::string name = trace[i].substr(0, trace[i].find(' '));
        const int nth = ++calls[name];
        if (i < commit)
            continue;
        const std::string after = name + ":" + std::to_string(nth);
        SCOPED_TRACE("SIGTERM after " + trace[i] + " (" + after + ")");
        prepare();
        const ProgramResult result = fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=" + after + ":15"}));
        const std::string log = read_file(dir / "db/fendlow.log");
        EXPECT_EQ(result.status, 0) << log;
        EXPECT_EQ(log.find("Abbruch"), std::string::npos) << log;
        EXPECT_TRUE(night() == complete);
        for (const char* left : {"outfile.txt.tmp", "db/fendlow.gdb.snap", "db/skellan.gdb.snap"})
            EXPECT_FALSE(file_exists(dir / left)) << left;
        EXPECT_FALSE(record_unsettled(dir / "db"));
        ++signalled;
    }
    EXPECT_GE(signalled, 15);
}

}  // namespace
}  // namespace fendlow::test
