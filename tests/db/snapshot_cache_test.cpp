// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot leaves the page cache as it is written to the disk, and the
// database's own pages stay in it: the night reads and writes the database
// all over, the snapshot only when it is put back.
#include "db/snapshot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdbm.h>

#include <string>

#include "db/gdbm_file.h"
#include "support/page_cache.h"
#include "support/test_support.h"

namespace fendlow {
namespace {

TEST(SnapshotCache, CopyLeavesTheCacheAndTheDatabaseStays)
{
    test::TempDir dir;
    if (!test::drops_clean_pages(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps clean pages in memory";
    const std::string path = dir / "fendlow.gdb";
    GdbmFile db = GdbmFile::open(path, GDBM_NEWDB | GDBM_NOMMAP, 8192);
    ASSERT_TRUE(db.is_open());
    const std::string value(4000, 'v');
    for (int i = 0; i < 24000; ++i)  // some 100 MB, several steps of the copy
        ASSERT_EQ(db.store("<" + std::to_string(i) + "@X>", value, false), StoreResult::stored);
    ASSERT_TRUE(db.sync());
    test::read_file(path);
    ASSERT_GT(test::cached_share(path), 0.9);

    ASSERT_EQ(take_snapshot(db, path), 0);
    EXPECT_EQ(test::read_file(snapshot_name(path)), test::read_file(path));
    // (read_file has read both files into the cache again: what counts is
    // what they held before, measured here on a fresh snapshot.)
    ASSERT_EQ(remove_snapshot(path), 0);
    ASSERT_EQ(take_snapshot(db, path), 0);
    EXPECT_LT(test::cached_share(snapshot_name(path)), 0.1);
    EXPECT_GT(test::cached_share(path), 0.9);
}

}  // namespace
}  // namespace fendlow
