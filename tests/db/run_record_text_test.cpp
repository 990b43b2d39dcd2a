// SPDX-License-Identifier: GPL-3.0-or-later
// The record's text: every byte of a name reads back, the records of
// earlier releases read as they did, and a file's identity names the same
// file after its device has been numbered anew.
#include <gtest/gtest.h>

#include <string>

#include "db/run_record.h"

namespace fendlow {
namespace {

FileIdentity identity(dev_t device, ino_t inode, timespec birth = {}, std::uint64_t filesystem = 0)
{
    return {device, inode, 4096, {1700000000, 5}, birth, filesystem};
}

RunContent content_naming(const std::string& name)
{
    RunContent c;
    c.program = "fendlow";
    c.process = 42;
    c.start = 1700000000;
    RecordedDatabase* db = c.database(name + "/fendlow.gdb");
    db->before = identity(2049, 77, {1690000000, 123456789}, 0xfeedbeef12345678ULL);
    db->snapshot = identity(2049, 78);
    db->creates = {name + "/fendlow.gdb.snap.tmp", name};
    db->copies_before = {name + ".Ab12Cd"};
    c.outfile = name + "/outfile.txt";
    c.marker = name + "/outfile.txt.tmp";
    c.backup = name;
    c.inputs = {name, name + "x"};
    c.after_commit = AfterCommit{name + "/outfile.fdl", identity(2050, 9, {1690000001, 1}), 1234, true};
    c.rest = name + ".rest";
    return c;
}

void expect_names(const RunContent& read, const RunContent& written)
{
    ASSERT_EQ(read.databases.size(), 1u);
    EXPECT_EQ(read.databases[0].file, written.databases[0].file);
    EXPECT_EQ(read.databases[0].creates, written.databases[0].creates);
    EXPECT_EQ(read.databases[0].copies_before, written.databases[0].copies_before);
    EXPECT_EQ(read.outfile, written.outfile);
    EXPECT_EQ(read.marker, written.marker);
    EXPECT_EQ(read.backup, written.backup);
    EXPECT_EQ(read.inputs, written.inputs);
    ASSERT_TRUE(read.after_commit.has_value());
    EXPECT_EQ(read.after_commit->backup, written.after_commit->backup);
    EXPECT_EQ(read.after_commit->length, 1234);
    EXPECT_TRUE(read.after_commit->remove);
    EXPECT_EQ(read.rest, written.rest);
}

TEST(RunRecordText, EveryByteOfANameReadsBack)
{
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    const std::string names[] = {"/var/lib/fendlow", "/tmp/a\nb", "\n", "/x\\n/y", "/x\\", "\\\\\n\\", " lead and trail ",
                                 "/cr\r", every_byte};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunContent written = content_naming(name);
        const std::string text = format_record(written);
        const auto read = parse_record(text);
        ASSERT_TRUE(read.has_value()) << text;
        expect_names(*read, written);
        EXPECT_EQ(format_record(*read), text);
    }
}

// A record as an earlier release wrote it: names as they are, identities
// of five numbers.
TEST(RunRecordText, ARecordOfAnEarlierReleaseReadsAsItDid)
{
    const std::string text = "fendlow-run 1\nprogram fendlow\nprocess 7\nstart 1700000000\nstate running\n"
                             "database /srv/db/fendlow.gdb\nbefore 2049 77 4096 1700000000 5\n"
                             "snapshot 2049 78 4096 1700000001 6\ncreates /srv/db/fendlow.gdb.snap\n"
                             "outfile /srv/a\\b/outfile.txt\nremove-inputs 0\n"
                             "after-commit 2049 90 100 1700000002 7 300 1 /srv/out/outfile.fdl\nend\n";
    const auto read = parse_record(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->databases.size(), 1u);
    const RecordedDatabase& db = read->databases[0];
    EXPECT_EQ(db.file, "/srv/db/fendlow.gdb");
    ASSERT_TRUE(db.before && db.snapshot);
    EXPECT_EQ(identity_text(*db.before), "2049 77 4096 1700000000 5");
    EXPECT_FALSE(db.before->born_known());
    EXPECT_EQ(db.before->filesystem, 0u);
    EXPECT_EQ(identity_text(*db.snapshot), "2049 78 4096 1700000001 6");
    EXPECT_EQ(read->outfile, "/srv/a\\b/outfile.txt");
    ASSERT_TRUE(read->after_commit.has_value());
    EXPECT_EQ(identity_text(read->after_commit->identity), "2049 90 100 1700000002 7");
    EXPECT_EQ(read->after_commit->length, 300);
    EXPECT_EQ(read->after_commit->backup, "/srv/out/outfile.fdl");
}

TEST(RunRecordText, AnIdentityKeepsWhatOutlivesTheDevice)
{
    const RunContent written = content_naming("/srv");
    const auto read = parse_record(format_record(written));
    ASSERT_TRUE(read.has_value());
    const FileIdentity& before = *read->databases[0].before;
    EXPECT_EQ(before.birth.tv_sec, 1690000000);
    EXPECT_EQ(before.birth.tv_nsec, 123456789);
    EXPECT_EQ(before.filesystem, 0xfeedbeef12345678ULL);
    EXPECT_TRUE(before == *written.databases[0].before);
    EXPECT_EQ(read->after_commit->identity.birth.tv_sec, 1690000001);
}

TEST(RunRecordText, TheSameFileIsTheSameInodeWithWhatStays)
{
    const timespec born{1690000000, 1}, other_birth{1690000000, 2};
    struct Case {
        const char* name;
        FileIdentity recorded, now;
        bool same;
    };
    const Case cases[] = {
        {"same device and inode, no birth times", identity(1, 7), identity(1, 7), true},
        {"another inode", identity(1, 7, born), identity(1, 8, born), false},
        {"the device numbered anew, the same birth", identity(1, 7, born), identity(2, 7, born), true},
        {"the same device, an inode given again", identity(1, 7, born), identity(1, 7, other_birth), false},
        {"the device numbered anew, the same file system, no birth", identity(1, 7, {}, 99), identity(2, 7, {}, 99),
         true},
        {"another device, another file system", identity(1, 7, {}, 99), identity(2, 7, {}, 98), false},
        {"a record without birth, the device numbered anew", identity(1, 7), identity(2, 7, born, 99), false},
        {"a record without birth, the same device", identity(1, 7), identity(1, 7, born, 99), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.recorded.same_file(c.now), c.same);
        EXPECT_EQ(c.now.same_file(c.recorded), c.same);
    }
}

}  // namespace
}  // namespace fendlow
