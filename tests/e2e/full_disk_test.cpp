// SPDX-License-Identifier: GPL-3.0-or-later
// A file system that fills while the linker runs, at any write of either
// database, of the new outfile or of the log: the run ends with status 2,
// and the outfile and both databases are byte for byte as they were before
// it.  The next run, with room again, completes the night as if nothing had
// happened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class FullDisk : public Night {
protected:
    // The night before, then this night's outfile (replies to the night
    // before among its messages).
    void prepare()
    {
        dir.empty_db();
        for (const char* name : {"outfile.txt", "outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        write_outfile(outfile_of(300, "\r\n"));
        ASSERT_EQ(run({}).status, 0);
        write_outfile(tonight);
    }
    // With -T the records carry the outfile's time: the same in every try.
    void write_outfile(const std::string& text)
    {
        write_file(dir / "outfile.txt", text);
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "outfile.txt").c_str(), times, 0), 0);
    }
    ProgramResult run(const std::vector<std::string>& env) const
    {
        return run_night(fendlow_program, {"-f", "-T", "-k"}, env);
    }
    // The outfile and both databases, byte for byte.
    std::map<std::string, std::string> files() const
    {
        return {{"outfile", read_file(dir / "outfile.txt")},
                {"fendlow.gdb", read_file(dir / "db/fendlow.gdb")},
                {"skellan.gdb", read_file(dir / "db/skellan.gdb")}};
    }
    NightFiles night() const { return night_files(dir); }
    // The night as an uninterrupted run leaves it.
    void expect_night_complete(const NightFiles& complete)
    {
        EXPECT_TRUE(night() == complete);
        EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
        EXPECT_FALSE(file_exists(dir / "db/skellan.gdb.snap"));
    }

    // Replies to the night before, then messages of its own.
    const std::string tonight = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "#A" + std::to_string(5000 + i) + "@BOX\r\nGde.test\r\nIr" + std::to_string(i) +
                    "@example.com\r\nRm" + std::to_string(i) + "@example.com\r\n:text\r\n";
        return text + outfile_of(1500, "\r\n", 1000);
    }();
};

TEST_F(FullDisk, AtAnyWriteTheNightIsAsBeforeAndTheNextRunCompletesIt)
{
    prepare();
    ASSERT_EQ(run({}).status, 0);
    const NightFiles complete = night();

    // The bytes each file gets in this night, and where in them the disk
    // fills: at the first byte, then at points across the whole night.
    struct Target {
        const char* suffix;
        std::size_t bytes;
    };
    prepare();
    const std::size_t new_outfile = complete.outfile.size();
    const Target targets[] = {
        {"db/fendlow.gdb", 400 * 1024},
        {"db/skellan.gdb", 200 * 1024},
        {"outfile.txt.tmp", new_outfile},
    };
    std::map<std::string, int> tried;
    for (const Target& target : targets) {
        for (std::size_t at = 0; at < target.bytes; at += target.bytes / 12 + 1) {
            SCOPED_TRACE(std::string(target.suffix) + " full after " + std::to_string(at) + " bytes");
            prepare();
            const auto before = files();
            const ProgramResult failed = run(fault_env("write:" + std::string(target.suffix) + ":" +
                                                       std::to_string(at)));
            if (failed.status == 0)
                break;  // the night wrote no more than that into the file
            ASSERT_EQ(failed.status, 2);
            EXPECT_TRUE(files() == before) << log(fendlow_program);
            EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
            EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));

            ASSERT_EQ(run({}).status, 0) << log(fendlow_program);
            expect_night_complete(complete);
            ++tried[target.suffix];
        }
    }
    for (const Target& target : targets)
        EXPECT_GE(tried[target.suffix], 3) << target.suffix << ": the night writes less than the test thinks";
}

// The disk cannot write a part of the new outfile that was handed to it
// while the outfile grew: the wait for that part learns of it (a later
// fsync would not), and the night fails as at a full disk.
TEST_F(FullDisk, APartOfTheNewOutfileThatTheDiskCouldNotWriteFailsTheNight)
{
    prepare();
    std::string large = tonight;  // some 64 MB: the new outfile goes to the disk in steps
    const std::string text(1 << 20, 't');
    for (int i = 0; i < 64; ++i)
        large += "#A" + std::to_string(9000 + i) + "@BOX\r\nGde.test\r\nIb" + std::to_string(i) + "@example.com\r\n:" +
                 text + "\r\n";
    write_outfile(large);
    const auto before = files();
    const ProgramResult failed = run(fault_env("writeback:outfile.txt.tmp"));
    ASSERT_EQ(failed.status, 2) << read_file(dir / "db/fendlow.log");
    EXPECT_TRUE(files() == before) << read_file(dir / "db/fendlow.log");
    EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    ASSERT_EQ(run({}).status, 0) << read_file(dir / "db/fendlow.log");
}

// The log's disk is full: a run whose report is incomplete commits
// nothing either.  (The log is written through the standard library,
// whose writes the fault shim cannot count: the disk is full from the
// first one on, and at any debug level.)
TEST_F(FullDisk, UnderTheLogTheNightIsAsBefore)
{
    for (const char* debug : {"0", "1", "3"}) {
        SCOPED_TRACE(std::string("-x ") + debug);
        prepare();
        const auto before = files();
        const ProgramResult failed =
            run_night(fendlow_program, {"-f", "-T", "-k", "-x", debug}, fault_env("full:db/fendlow.log"));
        EXPECT_EQ(failed.status, 2);
        EXPECT_TRUE(files() == before);
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
    }
}

}  // namespace
}  // namespace fendlow::test
