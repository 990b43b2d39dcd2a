// SPDX-License-Identifier: GPL-3.0-or-later
// An I/O error or a full disk at any one lseek, read, write, fsync or msync
// of the databases, mapped and not, also of a database the run recovers
// first (and the sync of the recovered file): the run either completes the night
// (status 0, the outfile and the records of an uninterrupted run, and
// databases that the library opens and reads without a pending error or a
// need of recovery), or it ends with status 2 and leaves the outfile and the
// records of both databases as they were; then the next run completes the
// night.  A failure that the library only notes in its handle must never
// reach a commit.
#include <fcntl.h>
#include <gdbm.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "interrupted_programs.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Empty when the library reads every record of the file and then has no
// error pending and no need of recovery; else what it says.
std::string soundness(const std::string& path)
{
    GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_READER | GDBM_NOMMAP, 0, nullptr);
    if (db == nullptr)
        return std::string("cannot be opened: ") + gdbm_strerror(gdbm_errno);
    std::string trouble;
    for (datum key = gdbm_firstkey(db); key.dptr != nullptr;) {
        datum value = gdbm_fetch(db, key);
        if (value.dptr == nullptr)
            trouble = "a record cannot be read";
        std::free(value.dptr);
        datum next = gdbm_nextkey(db, key);
        std::free(key.dptr);
        key = next;
    }
    if (gdbm_needs_recovery(db))
        trouble = "needs recovery";
    else if (gdbm_last_errno(db) != GDBM_NO_ERROR && gdbm_last_errno(db) != GDBM_ITEM_NOT_FOUND)
        trouble = std::string("error pending: ") + gdbm_strerror(gdbm_last_errno(db));
    gdbm_close(db);
    return trouble;
}

struct IoErrorCase {
    const char* name;
    const char* program;  // fendlow or reorgfendlow
    std::vector<std::string> args;
    const char* log;  // under db/
    int earlier;      // records of the night before
    int every_up_to;  // every call up to this one fails in a run of its own,
    int samples;      // then this many across the rest
    // A database of the night before that the library finds inconsistent
    // (a block of zeros behind it), which the run recovers first; none:
    // all are sound.
    const char* damaged = nullptr;
};

class DatabaseIoError : public testing::TestWithParam<IoErrorCase> {
protected:
    void SetUp() override
    {
        fs::create_directory(seed / "db");
        if (fendlow()) {
            write_night_outfile(seed / "outfile.txt", night_messages(0, GetParam().earlier, 0));
            ASSERT_EQ(run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-f", "-T", "-k"}, seed.path())
                          .status,
                      0);
            fs::remove(seed / "db/fendlow.log");
            write_night_outfile(seed / "outfile.txt", night_messages(GetParam().earlier, 300, 200));
        }
        else
            write_database(seed / "db/fendlow.gdb", reorg_records(GetParam().earlier));
        if (GetParam().damaged != nullptr) {
            const std::string damaged = seed / ("db/" + std::string(GetParam().damaged));
            write_file(damaged, read_file(damaged) + std::string(1024, '\0'));
        }
    }
    bool fendlow() const { return std::string(GetParam().program) == "fendlow"; }

    void prepare()
    {
        fs::remove_all(work / "db");
        for (const auto& entry : fs::directory_iterator(work.path()))
            fs::remove_all(entry.path());
        fs::copy(seed / "db", work / "db");
        fs::remove(work / "db/fendlow.run");  // a copy of the directory: the seed's record is not its own
        if (fendlow())
            write_night_outfile(work / "outfile.txt", read_file(seed / "outfile.txt"));
    }
    ProgramResult run(const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args{GetParam().program};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        return run_program(program_path(GetParam().program), args, work.path(), env);
    }
    std::string log() const
    {
        const std::string path = work / ("db/" + std::string(GetParam().log));
        return file_exists(path) ? read_file(path) : "(no log)";
    }
    RunOutcome outcome() const { return outcome_in(work); }
    void expect_sound() const
    {
        for (const char* db : {"db/fendlow.gdb", "db/skellan.gdb"}) {
            if (file_exists(work / db)) {
                EXPECT_EQ(soundness(work / db), "") << db;
            }
        }
        // (A night's record and backup stay until the next night.)
        for (const char* leftover : {"outfile.txt.tmp", "db/fendlow.gdb.snap", "db/skellan.gdb.snap",
                                     "db/fendlow.gdb.snap.tmp", "db/fendlow.gdb.tmp"})
            EXPECT_FALSE(file_exists(work / leftover)) << leftover;
    }

    TempDir seed, work;
};

// The calls that fail, with the error.
struct FailingCall {
    const char* name;
    int error;
};
constexpr FailingCall failing_calls[] = {
    {"lseek", EIO}, {"read", EIO}, {"write", EIO}, {"write", ENOSPC},
    {"fsync", EIO}, {"fsync", ENOSPC}, {"msync", EIO}, {"msync", ENOSPC},
};

TEST_P(DatabaseIoError, TheRunCompletesOrLeavesEverythingAsBefore)
{
    prepare();
    ASSERT_EQ(run().status, 0) << log();
    const RunOutcome complete = outcome();
    expect_sound();
    prepare();
    const RunOutcome before = outcome();

    int completed = 0, refused = 0;
    for (const FailingCall& call : failing_calls) {
        const std::string at = std::string(call.name) + ":.gdb:";
        const std::string errno_text = ":" + std::to_string(call.error);
        prepare();
        const std::string count_file = seed / "count";
        ASSERT_EQ(run(shim_env({"FENDLOW_FAIL_AT=" + at + "0" + errno_text, "FENDLOW_FAIL_COUNT=" + count_file}))
                      .status,
                  0);
        const int calls = std::stoi(read_file(count_file));
        std::vector<int> tried;
        const int every = GetParam().every_up_to, samples = GetParam().samples;
        for (int n = 1; n <= std::min(calls, every); ++n)
            tried.push_back(n);
        for (int s = 1; calls > every && s <= samples; ++s)
            tried.push_back(every + (calls - every) * s / samples);
        for (const int n : tried) {
            SCOPED_TRACE(std::string(call.name) + " " + std::strerror(call.error) + " at call " +
                         std::to_string(n) + " of " + std::to_string(calls));
            prepare();
            const ProgramResult failed = run(shim_env({"FENDLOW_FAIL_AT=" + at + std::to_string(n) + errno_text}));
            if (failed.status == 0) {
                ++completed;
                EXPECT_TRUE(outcome() == complete) << log();
                expect_sound();
                continue;
            }
            ++refused;
            ASSERT_EQ(failed.status, 2) << log();
            EXPECT_TRUE(outcome() == before) << log();
            const ProgramResult next = run();
            ASSERT_EQ(next.status, 0) << log();
            EXPECT_TRUE(outcome() == complete) << log();
            expect_sound();
        }
    }
    std::cout << GetParam().name << ": " << completed << " runs completed, " << refused << " ended with 2\n";
    EXPECT_GT(refused, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DatabaseIoError,
    testing::Values(IoErrorCase{"fendlow_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"},
                                "fendlow.log", 2000, 40, 8},
                    IoErrorCase{"fendlow_not_mapped", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k", "-b", "30"},
                                "fendlow.log", 25000, 4, 4},
                    IoErrorCase{"reorgfendlow_in_place", "reorgfendlow", {"-d", "db"}, "rfendlow.log", 4000, 12, 6},
                    IoErrorCase{"fendlow_recovering", "fendlow", {"-d", "db", "-i", ".", "-f", "-T", "-k"},
                                "fendlow.log", 2000, 40, 8, "fendlow.gdb"},
                    IoErrorCase{"reorgfendlow_recovering", "reorgfendlow", {"-d", "db"}, "rfendlow.log", 4000, 12, 6,
                                "fendlow.gdb"}),
    [](const testing::TestParamInfo<IoErrorCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace fendlow::test
