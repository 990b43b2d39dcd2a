// SPDX-License-Identifier: GPL-3.0-or-later
// The linker keeps a database mapped into memory only while its file is
// small: a large file is opened without the mapping, and a file that grows
// past the limit loses it; the records stay as they are.
#include <gtest/gtest.h>

#include <gdbm.h>

#include <string>

#include "db/records.h"
#include "db/run_record.h"
#include "linker/database_mapping.h"
#include "linker/database_states.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

bool mapped(const GdbmFile& db)
{
    int value = -1;
    EXPECT_EQ(gdbm_setopt(db.handle(), GDBM_GETMMAP, &value, sizeof value), 0);
    return value != 0;
}

// Values of 4000 bytes until the file is past the mapping limit.
int grow_past_limit(GdbmFile& db)
{
    const std::string value(4000, 'v');
    const int records = static_cast<int>(mapping_limit / 4000) + 64;
    for (int i = 0; i < records; ++i)
        EXPECT_EQ(db.store("<" + std::to_string(i) + "@X>", value, false), StoreResult::stored);
    return records;
}

TEST(DbMapping, SmallDatabaseStaysMappedAndGrownOneLosesTheMapping)
{
    test::TempDir dir;
    RunRecord record;
    record.lock(dir.path() + "/", "test");
    LinkerDatabase opened = db_open(dir / "fendlow.gdb", id_db_version, 100, record);
    GdbmFile& db = opened.change.db();
    db.store("<small@X>", "1234A1@B", false);
    db_limit_mapping(db);
    EXPECT_TRUE(mapped(db));

    const int records = grow_past_limit(db);
    db_limit_mapping(db);
    EXPECT_FALSE(mapped(db));
    EXPECT_EQ(db.fetch("<small@X>"), "1234A1@B");
    EXPECT_EQ(db.fetch("<" + std::to_string(records - 1) + "@X>"), std::string(4000, 'v'));
    EXPECT_EQ(db.store("<after@X>", "1234A2@B", false), StoreResult::stored);
    ASSERT_TRUE(db.close());

    const auto records_read = test::read_database(dir / "fendlow.gdb");
    EXPECT_EQ(records_read.size(), static_cast<std::size_t>(records) + 3);  // with DB_Version
    EXPECT_EQ(records_read.at("<after@X>"), "1234A2@B");
}

TEST(DbMapping, LargeDatabaseIsOpenedWithoutTheMapping)
{
    test::TempDir dir;
    RunRecord record;
    record.lock(dir.path() + "/", "test");
    {
        LinkerDatabase opened = db_open(dir / "fendlow.gdb", id_db_version, 100, record);
        grow_past_limit(opened.change.db());
    }
    LinkerDatabase opened = db_open(dir / "fendlow.gdb", id_db_version, 100, record);
    GdbmFile& db = opened.change.db();
    EXPECT_FALSE(mapped(db));
    EXPECT_EQ(db.fetch("<0@X>"), std::string(4000, 'v'));
}

}  // namespace
}  // namespace fendlow::linker
