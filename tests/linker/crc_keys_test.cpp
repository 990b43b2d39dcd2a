// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/crc_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/run_abort.h"
#include "db/fido_keys.h"
#include "db/records.h"
#include "linker/run.h"
#include "support/captured_log.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::CapturedLog;
using test::TempDir;

// Pins down how a message gets its CRC key and what record_crc makes of it. reference_crc_key
// takes the key from the reference; record_crc takes it from the message ID, stores stamp and Maus
// ID in the CRC database and counts the store. The record_crc tests share a fixture with one run
// and one message, change the message between calls, and then look at the database, the counters
// or the log.
TEST(ReferenceCrcKey, ReplacesTheKeyOfTheMessageId)
{
    MessageState m;
    m.crc_key = 0x1234u;
    m.reference = "77@fido.example";
    reference_crc_key(m);
    EXPECT_EQ(m.crc_key, 0x77u);
    // Without an '@' the key becomes 0; the 0x77 of the call before must not survive.
    m.reference = "77";
    reference_crc_key(m);
    EXPECT_EQ(m.crc_key, 0u);
}

// A run with an empty CRC database and one message at hand.
class RecordCrc : public testing::Test {
protected:
    explicit RecordCrc(GroupFilterMode mode = GroupFilterMode::none)
        : settings_(with_filter(mode)), run_(settings_, record_)
    {
        record_.lock(dir_.path() + "/", "test");
        run_.crc_change = DatabaseChange(GdbmFile::open(dir_ / "skellan.gdb", GDBM_NEWDB), dir_ / "skellan.gdb",
                                         dir_ / "skellan.gdb", record_);
        run_.records.stamp = 0x5F000000u;
        run_.message.maus_id = "A1@GW1";
        run_.message.group = "DE.TEST";
        run_.message.message_id = "parent.1@UNI.EXAMPLE";
    }

    static Settings with_filter(GroupFilterMode mode)
    {
        Settings s;
        s.crc_database = true;
        s.group_filter = mode;
        return s;
    }

    // Works out the key afresh from the text in front of the '@'; the result is empty when the
    // database has no such record.
    std::optional<std::string> record(const std::string& local)
    {
        return run_.crc_db().fetch(crc_key_bytes(crc32(local)));
    }

    // Members are built in this order and destroyed in reverse: run_ needs settings_ and record_
    // before it, and the directory has to outlast the database open in it.
    TempDir dir_;
    RunRecord record_;
    Settings settings_;
    linker::Run run_;
};

TEST_F(RecordCrc, StoresStampAndMausIdUnderTheLittleEndianKey)
{
    CapturedLog log(1);
    record_crc(run_);
    const std::uint32_t key = crc32("parent.1");
    EXPECT_EQ(run_.message.crc_key, key);
    EXPECT_EQ(run_.counters.crcs_stored, 1);
    const auto value = run_.crc_db().fetch(crc_key_bytes(key));
    ASSERT_TRUE(value.has_value());
    // The stamp 0x5F000000 comes lowest byte first in 4 bytes, then A1@GW1 as plain text without a
    // '#'.
    EXPECT_EQ(test::hex_bytes(*value), "00 00 00 5f 41 31 40 47 57 31");
    char line[128];
    std::snprintf(line, sizeof line, "Speichere CRC %x MausID A1@GW1 Gruppe DE.TEST Zeit 5f000000\n", key);
    EXPECT_EQ(log.text(), line);
}

TEST_F(RecordCrc, PresentKeyIsMergedAndCountedAgain)
{
    // Runs before the log is captured, so its own line is not part of the text expected below.
    record_crc(run_);
    run_.message.maus_id = "B2@GW1";
    run_.message.group = "DE.ALT";
    run_.records.stamp = 0x5F000100u;
    CapturedLog log(1);
    record_crc(run_);
    EXPECT_EQ(run_.counters.crcs_stored, 2);
    // The first value held only A1@GW1 and no group, so the merged one is old ID, new group, new
    // ID under the new stamp, and DE.TEST appears nowhere.
    EXPECT_EQ(record("parent.1"), make_value(0x5F000100u, "#A1@GW1#DE.ALT#B2@GW1"));
    char line[128];
    std::snprintf(line, sizeof line, "Speichere CRC %x MausID B2@GW1 Gruppe DE.ALT Zeit 5f000100\n"
                                     "ID-Dupe gdbm_fetch(%x)=5f000000 A1@GW1\n",
                  crc32("parent.1"), crc32("parent.1"));
    EXPECT_EQ(log.text(), line);
}

TEST_F(RecordCrc, SerialsAndIdsWithoutAtGetNoRecord)
{
    for (const char* id : {"1a2b@FIDO.EXAMPLE", "MSGID_X_1f@FIDO.EXAMPLE", "parent.1"}) {
        run_.message.message_id = id;
        record_crc(run_);
        EXPECT_EQ(run_.message.crc_key, 0u) << id;
    }
    EXPECT_EQ(run_.counters.crcs_stored, 0);
    EXPECT_FALSE(run_.crc_db().first_key().has_value());
}

TEST_F(RecordCrc, FailedStoreIsLoggedAndEndsTheRun)
{
    // GDBM allows either one writer or several readers on a file, so the writer is given up before
    // the same file is opened as a reader, on which each store fails.
    run_.crc_change.abandon();
    run_.crc_change = DatabaseChange(GdbmFile::open(dir_ / "skellan.gdb", GDBM_READER), dir_ / "skellan.gdb",
                                     dir_ / "skellan.gdb", record_);
    CapturedLog log;
    EXPECT_THROW(record_crc(run_), RunAbort);
    // The counter goes up although nothing was stored.
    EXPECT_EQ(run_.counters.crcs_stored, 1);
    char text[256];
    std::snprintf(text, sizeof text,
                  "Schl\x81ssel %x\nWert 5f000000 A1@GW1 nicht eingef\x81gt\n"
                  "Fehler beim Schreiben von %s: Reader can't store, Abbruch\n",
                  crc32("parent.1"), (dir_ / "skellan.gdb").c_str());
    EXPECT_EQ(log.text(), text);
}

class RecordCrcIncluding : public RecordCrc {
protected:
    // The mode goes through the base constructor so that settings_ holds it before run_ is built;
    // the group file can only be written once dir_ exists.
    RecordCrcIncluding() : RecordCrc(GroupFilterMode::include)
    {
        test::write_file(dir_ / "skellan.grp", "de.comp.*\n");
        run_.group_filter.read_group_file(dir_ / "skellan.grp");
    }
};

TEST_F(RecordCrcIncluding, OnlyGroupsOfTheFileGetRecords)
{
    record_crc(run_);
    EXPECT_EQ(run_.counters.crcs_stored, 0);
    EXPECT_FALSE(record("parent.1").has_value());

    // The pattern is in lower case and the group in upper case, and they still have to match.
    run_.message.group = "DE.COMP.LANG.C";
    record_crc(run_);
    EXPECT_EQ(run_.counters.crcs_stored, 1);
    EXPECT_TRUE(record("parent.1").has_value());
}

}  // namespace
}  // namespace fendlow::linker
