// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot leaves the page cache as it is written to the disk, and the
// database's own pages stay in it: the night reads and writes the database
// all over, the snapshot only when it is put back.  A part of the copy
// that the disk could not write fails the snapshot.
#include "db/snapshot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <gdbm.h>

#include <cerrno>
#include <string>

#include "db/gdbm_file.h"
#include "db/run_files.h"
#include "support/page_cache.h"
#include "support/test_support.h"

namespace {

// The disk's answer to a wait for a written range, for this test program:
// the kernel's own, or EIO while the test says so.
bool writeback_fails = false;

}  // namespace

extern "C" int sync_file_range(int fd, __off64_t offset, __off64_t count, unsigned int flags)
{
    using Call = int (*)(int, __off64_t, __off64_t, unsigned int);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "sync_file_range"));
    if (writeback_fails && (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, offset, count, flags);
}

namespace fendlow {
namespace {

class SnapshotCache : public testing::Test {
protected:
    void SetUp() override
    {
        if (!test::drops_clean_pages(dir_.path()))
            GTEST_SKIP() << "the file system of " << dir_.path() << " keeps clean pages in memory";
        db_ = GdbmFile::open(path_, GDBM_NEWDB | GDBM_NOMMAP, 8192);
        ASSERT_TRUE(db_.is_open());
        const std::string value(4000, 'v');
        for (int i = 0; i < 24000; ++i)  // some 100 MB, several steps of the copy
            ASSERT_EQ(db_.store("<" + std::to_string(i) + "@X>", value, false), StoreResult::stored);
        ASSERT_TRUE(db_.sync());
        test::read_file(path_);
        // What the tests look at is a database whose pages the cache holds;
        // a machine that cannot keep them (other work pressing on its
        // memory) cannot show it.
        const double cached = test::cached_share(path_);
        if (cached <= 0.9)
            GTEST_SKIP() << "the page cache holds only " << cached << " of " << path_
                         << " after it was read (the machine needs its memory elsewhere), not more than 0.9";
    }
    void TearDown() override { writeback_fails = false; }

    test::TempDir dir_;
    const std::string path_ = dir_ / "fendlow.gdb";
    GdbmFile db_;
};

TEST_F(SnapshotCache, CopyLeavesTheCacheAndTheDatabaseStays)
{
    SnapshotCopy made = copy_for_snapshot(db_, path_);
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(name_snapshot(made), 0);
    EXPECT_LT(test::cached_share(snapshot_name(path_)), 0.1);
    EXPECT_GT(test::cached_share(path_), 0.9);
    EXPECT_EQ(test::read_file(snapshot_name(path_)), test::read_file(path_));
}

TEST_F(SnapshotCache, APartTheDiskCouldNotWriteFailsTheSnapshot)
{
    writeback_fails = true;
    EXPECT_EQ(copy_for_snapshot(db_, path_).error, EIO);
    EXPECT_FALSE(test::file_exists(snapshot_name(path_)));
    EXPECT_FALSE(test::file_exists(snapshot_name(path_) + ".tmp"));
}

}  // namespace
}  // namespace fendlow
