// SPDX-License-Identifier: GPL-3.0-or-later
// A snapshot that the next run cannot trust is set aside, never put back:
// also one that is still the file the killed run made (same inode, size
// and time of last change) but whose bytes are no database any more,
// whether it was the snapshot of a sound database or of a damaged one
// that the run recovered.  And setting a snapshot aside is a link to its
// new name, then the removal of the old one: a link that fails, or a run
// killed between the two, leaves the database, the snapshot and the record
// for the next run, which ends what it began.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "damage_support.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class UntrustedSnapshot : public Night {
protected:
    // An earlier night's databases, and a night killed after 200 stores
    // of its own: its record, its snapshots and the half-written databases
    // stay.  damaged: fendlow.gdb needs recovery before the killed night,
    // which recovers it first (the library's recovery stores each record
    // it saves) and keeps the damaged file as its snapshot.
    void killed_night(bool damaged)
    {
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
        ASSERT_EQ(fendlow().status, 0) << log();
        std::size_t stores = 200;
        std::string damaged_bytes;
        if (damaged) {
            stores += read_database(dir.db("fendlow.gdb")).size();
            damaged_bytes = with_zero_block(dir.db("fendlow.gdb"));
        }
        dir.write_outfile(outfile_of(600, "\r\n", 20000));
        ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:" + std::to_string(stores)})).status, -1);
        ASSERT_TRUE(file_exists(dir.db("fendlow.run")));
        ASSERT_TRUE(file_exists(dir.db("fendlow.gdb.snap")));
        if (damaged) {
            ASSERT_TRUE(read_file(dir.db("fendlow.gdb.snap")) == damaged_bytes);
        }
    }
    ProgramResult fendlow(const std::vector<std::string>& env = {}) { return run_night(fendlow_program, {}, env); }
    std::string log() const { return Night::log(fendlow_program); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    // The snapshot's bytes replaced in place, its size and its time of
    // last change kept: to the record it is still the file its run made.
    void overwrite_keeping_identity(const std::string& path, char byte)
    {
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const std::string bytes(static_cast<std::size_t>(before.st_size), byte);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
};

TEST_F(UntrustedSnapshot, SameFileButNoDatabaseIsSetAside)
{
    struct Case {
        const char* name;
        bool damaged;  // the snapshot of a database the killed night recovered
        char byte;     // what the snapshot's bytes become
    };
    for (const Case& c : {Case{"snapshot of a sound database, zeros", false, '\0'},
                          Case{"snapshot of a sound database, other bytes", false, '\x5a'},
                          Case{"snapshot of a recovered database, zeros", true, '\0'},
                          Case{"snapshot of a recovered database, other bytes", true, '\x5a'}}) {
        SCOPED_TRACE(c.name);
        dir.empty_db();
        killed_night(c.damaged);
        const std::string database = read_file(dir.db("fendlow.gdb"));
        overwrite_keeping_identity(dir.db("fendlow.gdb.snap"), c.byte);
        const std::string junk = read_file(dir.db("fendlow.gdb.snap"));

        EXPECT_EQ(fendlow().status, 2) << log();
        EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen, aber die Sicherungskopie ist keine lesbare "
                           "Datenbank: "))
            << log();
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb")) == database) << "the junk went back";
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb.snap.aside")) == junk);
        EXPECT_FALSE(file_exists(dir.db("fendlow.gdb.snap")));

        // The next run does not put it back either, and works on the
        // database it finds.
        EXPECT_EQ(fendlow().status, 0) << log();
        EXPECT_FALSE(file_exists(dir.db("fendlow.gdb.snap")));
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb.snap.aside")) == junk);
        EXPECT_GE(read_database(dir.db("fendlow.gdb")).size(), 600u);
    }
}

// A snapshot that is not the one the killed run took is set aside through
// a link to its new name: that link fails (as a rename fails), or the run
// is killed right after it.
TEST_F(UntrustedSnapshot, ALinkThatFailsOrIsCutShortLeavesASoundState)
{
    struct Case {
        const char* name;
        std::vector<std::string> env;  // of the run that sets the snapshot aside
        int status;
    };
    const Case cases[] = {
        {"the link fails", fault_env("rename:fendlow.gdb.snap.aside"), 2},
        {"killed after the link", shim_env({"FENDLOW_SIGNAL_AFTER=linkat:1"}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.empty_db();
        killed_night(false);
        const std::string database = read_file(dir.db("fendlow.gdb"));
        const std::string other = std::string(5000, '\x5a');
        write_file(dir.db("fendlow.gdb.snap"), other);  // no longer the run's snapshot
        const std::string record = read_file(dir.db("fendlow.run"));

        const ProgramResult failed = fendlow(c.env);
        EXPECT_EQ(failed.status, c.status) << log();
        if (c.status == 2) {
            EXPECT_TRUE(logged("\nFehler beim Umbenennen von " + dir.db("fendlow.gdb.snap") + " nach " +
                               dir.db("fendlow.gdb.snap.aside") + ": Invalid cross-device link, Abbruch\n"))
                << log();
            EXPECT_TRUE(read_file(dir.db("fendlow.gdb.snap")) == other);
            EXPECT_FALSE(file_exists(dir.db("fendlow.gdb.snap.aside")));
        }
        // Nothing else was touched, and the record still names the night.
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb")) == database);
        EXPECT_EQ(read_file(dir.db("fendlow.run")), record);

        // The next run sets it aside, once, and the night after goes on.
        EXPECT_EQ(fendlow().status, 2) << log();
        EXPECT_TRUE(logged("bitte beide vergleichen, Abbruch\n")) << log();
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb")) == database);
        EXPECT_FALSE(file_exists(dir.db("fendlow.gdb.snap")));
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb.snap.aside")) == other);
        EXPECT_FALSE(file_exists(dir.db("fendlow.gdb.snap.aside.2")));
        EXPECT_EQ(fendlow().status, 0) << log();
        EXPECT_TRUE(read_file(dir.db("fendlow.gdb.snap.aside")) == other);
    }
}

}  // namespace
}  // namespace fendlow::test
