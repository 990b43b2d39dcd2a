// SPDX-License-Identifier: GPL-3.0-or-later
// A linker run killed anywhere, followed by the next run: the outfile and
// the records of both databases are those of an uninterrupted night, byte
// for byte.  The night grows databases of an earlier night (bucket splits),
// once small enough to be mapped and once past the mapping limit, and it is
// killed after every traced step (creations, syncs, renames, removals),
// after every hundredth store and after every so many writes of the library
// or of the run; also with -A, whose first pass makes the records, and a
// night that first recovers one of the databases.  Both databases are
// compared, and nothing but the databases, the log and the record is left
// beside them.  The reorganiser's in-place expiry likewise.  (The same
// holds for a kill at every system call; see HACKING.md for the sweep with
// strace.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "interrupted_programs.h"
#include "support/night.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Messages #A<first>@BOX ..., the first `replies` of them replies to the
// messages `distance` before them (1000), or behind them.
std::string messages(int first, int count, int replies, int distance = 1000)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "#A" + std::to_string(i) + "@BOX\r\nGde.test\r\nIm" + std::to_string(i) + "@example.com\r\n";
        if (i - first < replies)
            text += "Rm" + std::to_string(i - distance) + "@example.com\r\n";
        text += ":text\r\n";
    }
    return text;
}


class KilledNight : public testing::Test {
protected:
    // The databases of an earlier night of `earlier` messages, and this
    // night's outfile.
    void SetUp() override
    {
        write_outfile(seed, messages(0, earlier(), 0));
        ASSERT_EQ(fendlow(seed).status, 0);
    }
    virtual int earlier() const = 0;

    static void write_outfile(const NightDir& dir, const std::string& text)
    {
        write_file(dir / "outfile.txt", text);
        // With -T the records carry the outfile's time: the same in every try.
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "outfile.txt").c_str(), times, 0), 0);
    }
    ProgramResult fendlow(const NightDir& dir, const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args{"-f", "-T", "-k", "-b", "30"};
        if (any_order())
            args.push_back("-A");
        return dir.run_night(fendlow_program, args, env);
    }
    virtual bool any_order() const { return false; }
    // A database of the earlier night that the library finds inconsistent
    // (a block of zeros behind it, as a writer killed while the file grew
    // leaves it), which this night recovers first; none: both are sound.
    virtual const char* damaged() const { return nullptr; }
    void prepare(const NightDir& dir) const
    {
        fs::remove_all(dir / "db");
        for (const char* name : {"outfile.txt", "outfile.fdl", "outfile.txt.tmp", "trace"})
            fs::remove(dir / name);
        fs::copy(seed / "db", dir / "db");
        fs::remove(dir / "db/fendlow.run");  // a copy of the directory: the seed's record is not its own
        if (damaged() != nullptr)
            write_file(dir.db(damaged()), read_file(dir.db(damaged())) + std::string(1024, '\0'));
        write_outfile(dir, tonight());
    }
    // With -A, half the replies stand before their parents.
    std::string tonight() const
    {
        return any_order() ? messages(earlier(), 100, 100, -150) + messages(earlier() + 100, 200, 100)
                           : messages(earlier(), 300, 200);
    }
    static NightFiles night(const NightDir& dir) { return night_files(dir); }

    // Killed after the nth call of the function; then the next run.  false
    // when the run was not killed (it made fewer such calls).
    bool killed_and_finished(const std::string& function, int n, const NightFiles& complete)
    {
        SCOPED_TRACE(function + " " + std::to_string(n));
        prepare(work);
        const ProgramResult killed = fendlow(work, shim_env({"FENDLOW_SIGNAL_AFTER=" + function + ":" +
                                                             std::to_string(n)}));
        if (killed.status == 0)
            return false;
        EXPECT_EQ(killed.status, -1);
        const ProgramResult next = fendlow(work);
        EXPECT_EQ(next.status, 0) << work.log(fendlow_program);
        EXPECT_TRUE(night(work) == complete) << work.log(fendlow_program);
        for (const char* leftover : {"outfile.txt.tmp", "db/fendlow.gdb.snap", "db/skellan.gdb.snap",
                                     "db/fendlow.gdb.snap.tmp", "db/fendlow.gdb.tmp"})
            EXPECT_FALSE(file_exists(work / leftover)) << leftover;
        // No copy of a recovery, nor any other file of the run.
        for (const auto& entry : fs::directory_iterator(work / "db")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "fendlow.gdb" || name == "skellan.gdb" || name == fendlow_program.log ||
                        name == "fendlow.run")
                << name;
        }
        return true;
    }

    void every_step(int write_step)
    {
        // The uninterrupted night, and the steps it traces.
        prepare(work);
        ASSERT_EQ(fendlow(work, shim_env({"FENDLOW_TRACE=" + (work / "trace")})).status, 0);
        const NightFiles complete = night(work);
        ASSERT_GT(complete.id_records.size(), static_cast<std::size_t>(earlier()));
        ASSERT_FALSE(complete.crc_records.empty());
        if (damaged() != nullptr) {
            ASSERT_NE(work.log(fendlow_program).find("besch\x84" "digt und wurde wiederhergestellt"), std::string::npos)
                << work.log(fendlow_program);
        }
        if (any_order()) {
            const std::string parent = std::to_string(earlier() + 150);
            ASSERT_NE(complete.outfile.find("Rm" + parent + "@example.com\r\n-A" + parent + "@BOX\r\n"),
                      std::string::npos);
        }
        std::map<std::string, int> traced;
        std::istringstream lines(read_file(work / "trace"));
        for (std::string line; std::getline(lines, line);)
            ++traced[line.substr(0, line.find(' '))];

        int kills = 0;
        for (const auto& [function, count] : traced)
            for (int n = 1; n <= count; ++n)
                kills += killed_and_finished(function, n, complete);
        for (int n = 1; killed_and_finished("gdbm_store", n, complete); n += 100)
            ++kills;
        for (int n = 1; killed_and_finished("write", n, complete); n += write_step)
            ++kills;
        EXPECT_GE(kills, 40);
    }

    NightDir seed, work;
};

// Databases of 2,000 records, mapped while the night grows them.
class KilledNightMapped : public KilledNight {
protected:
    int earlier() const override { return 2000; }
};

// Databases past the mapping limit: the library writes each bucket itself.
class KilledNightNotMapped : public KilledNight {
protected:
    int earlier() const override { return 25000; }
};

// The same with -A, whose first pass makes the night's records.
class KilledNightAnyOrder : public KilledNightMapped {
protected:
    bool any_order() const override { return true; }
};

// A night that recovers a database first: the library writes the
// recovered file with write(2) beside the database and renames it into
// place.  Killed anywhere in the recovery too.
class KilledNightRecovering : public KilledNightMapped {
protected:
    const char* damaged() const override { return "fendlow.gdb"; }
};
class KilledNightRecoveringCrc : public KilledNightMapped {
protected:
    const char* damaged() const override { return "skellan.gdb"; }
};

TEST_F(KilledNightRecovering, AnywhereTheNextRunFinishesTheNight)
{
    every_step(5);
}

TEST_F(KilledNightRecoveringCrc, AnywhereTheNextRunFinishesTheNight)
{
    every_step(5);
}

TEST_F(KilledNightAnyOrder, AnywhereTheNextRunFinishesTheNight)
{
    every_step(1);
}

TEST_F(KilledNightMapped, AnywhereTheNextRunFinishesTheNight)
{
    every_step(1);
}

TEST_F(KilledNightNotMapped, AnywhereTheNextRunFinishesTheNight)
{
    every_step(75);
}

// A double fault: the night killed in the middle, the next run killed after
// any traced step of its own (while it settles the first, or later), and a
// third run: the night is the uninterrupted one.
TEST_F(KilledNightMapped, KilledAgainWhileTheNextRunSettles)
{
    prepare(work);
    ASSERT_EQ(fendlow(work).status, 0);
    const NightFiles complete = night(work);

    // The second run's steps after a first kill.
    prepare(work);
    ASSERT_EQ(fendlow(work, shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:150"})).status, -1);
    ASSERT_EQ(fendlow(work, shim_env({"FENDLOW_TRACE=" + (work / "trace")})).status, 0);
    ASSERT_TRUE(night(work) == complete);
    std::map<std::string, int> traced;
    std::istringstream lines(read_file(work / "trace"));
    for (std::string line; std::getline(lines, line);)
        ++traced[line.substr(0, line.find(' '))];

    int kills = 0;
    for (const auto& [function, count] : traced) {
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(function + " " + std::to_string(n));
            prepare(work);
            ASSERT_EQ(fendlow(work, shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:150"})).status, -1);
            const ProgramResult second =
                fendlow(work, shim_env({"FENDLOW_SIGNAL_AFTER=" + function + ":" + std::to_string(n)}));
            kills += second.status == -1;
            EXPECT_EQ(fendlow(work).status, 0) << work.log(fendlow_program);
            EXPECT_TRUE(night(work) == complete) << work.log(fendlow_program);
            EXPECT_FALSE(record_unsettled(work / "db"));
        }
    }
    EXPECT_GE(kills, 15);
}

// The reorganiser's in-place expiry killed anywhere: the next run leaves the
// records of an uninterrupted pass.
TEST(KilledExpiry, AnywhereTheNextRunFinishesThePass)
{
    NightDir seed, work;
    write_database(seed / "db/fendlow.gdb", reorg_records(6000));
    const auto prepare = [&] {
        fs::remove_all(work / "db");
        fs::copy(seed / "db", work / "db");
        fs::remove(work / "db/fendlow.run");  // a copy of the directory: the seed's record is not its own
    };
    const auto reorganise = [&](const std::vector<std::string>& env) {
        return work.run_night(reorgfendlow_program, {}, env);
    };
    // Without the stamp of the day, which depends on when the pass ran.
    const auto records = [&] {
        Records kept = read_database(work / "db/fendlow.gdb");
        kept.erase(last_reorg_record_key);
        return kept;
    };
    prepare();
    ASSERT_EQ(reorganise(shim_env({"FENDLOW_TRACE=" + (work / "trace")})).status, 0);
    const Records complete = records();
    ASSERT_EQ(complete.size(), 3001u);
    std::map<std::string, int> traced;
    std::istringstream lines(read_file(work / "trace"));
    for (std::string line; std::getline(lines, line);)
        ++traced[line.substr(0, line.find(' '))];
    traced["gdbm_delete"] = 3000;

    int kills = 0;
    for (const auto& [function, count] : traced) {
        for (int n = 1; n <= count; n += function == "gdbm_delete" ? 250 : 1) {
            SCOPED_TRACE(function + " " + std::to_string(n));
            prepare();
            if (reorganise(shim_env({"FENDLOW_SIGNAL_AFTER=" + function + ":" + std::to_string(n)})).status != -1)
                continue;
            ++kills;
            ASSERT_EQ(reorganise({}).status, 0) << work.log(reorgfendlow_program);
            EXPECT_TRUE(records() == complete);
            EXPECT_FALSE(file_exists(work / "db/fendlow.gdb.snap"));
        }
    }
    EXPECT_GE(kills, 15);
}

}  // namespace
}  // namespace fendlow::test
