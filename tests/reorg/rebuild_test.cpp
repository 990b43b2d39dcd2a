// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/run_abort.h"
#include "db/records.h"
#include "support/captured_log.h"
#include "support/test_support.h"

namespace fendlow::reorg {
namespace {

// When the new database cannot take the old one's name, the old one stays
// as it was and the complete new one stands beside it.
TEST(Rebuild, FailedRenameKeepsBothDatabases)
{
    test::TempDir dir;
    const std::string source = dir / "fendlow.gdb";
    test::write_database(source, {{"DB_Version", version_value(id_db_version)},
                                  {"<old@A>", make_value(1, "A1@B")},
                                  {"<new@A>", make_value(0x7F000000u, "A2@B")}});
    const std::string target = dir / "target.gdb";  // a directory with something in it
    std::filesystem::create_directory(target);
    test::write_file(target + "/inside", "x");

    test::CapturedLog log;
    {
        RunRecord record;
        ASSERT_TRUE(record.lock(dir.path() + "/", "test"));
        DatabaseChange change(GdbmFile::open(source, GDBM_WRITER), target, target, record);
        ASSERT_TRUE(change.is_open());
        EXPECT_THROW(rebuild_database(change, 1000), RunAbort);
        record.remove();
    }
    EXPECT_EQ(log.text(), "\nFehler beim Umbenennen der tempor\x84ren Datenbank\nvon " + dir / "target.gdx" +
                              " nach " + target + ", Abbruch\n");
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(test::read_database(source).size(), 3u);
    const auto fresh = test::read_database(dir / "target.gdx");
    EXPECT_EQ(fresh.size(), 3u);  // version, <new@A>, DB_LastReorg
    EXPECT_EQ(fresh.count("<old@A>"), 0u);
    EXPECT_EQ(fresh.at("<new@A>"), make_value(0x7F000000u, "A2@B"));
}

}  // namespace
}  // namespace fendlow::reorg
