// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/deletion_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "db/records.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace fendlow::reorg {
namespace {

using Entry = std::pair<std::string, std::string>;  // key, line text

// Checks a list that keeps keys in a temporary file and gives them back in the order they were
// added, each with the text of its line. round_trip() shows the order of calls: add() for each
// key, finish_writing() once, then next() until it returns something other than a key. The kind
// decides the text, hexadecimal for CRC keys and the key itself for ids. The directory is taken
// from the environment.
std::vector<Entry> round_trip(DbKind kind, const std::vector<std::string>& keys)
{
    DeletionList list(kind);
    EXPECT_TRUE(list.is_open());
    for (const auto& key : keys)
        list.add(key);
    EXPECT_TRUE(list.finish_writing());
    std::vector<Entry> read;
    std::string key, text;
    while (list.next(key, text) == DeletionList::Next::key)
        read.emplace_back(key, text);
    return read;
}

TEST(DeletionList, CrcKeysAreListedInHexWithoutLeadingZeros)
{
    // Leading zeros go, but a key of zero keeps one digit.
    const auto read = round_trip(DbKind::crc, {crc_key_bytes(0x00ABCDEFu), crc_key_bytes(0xFFFFFFFFu),
                                               crc_key_bytes(0u), crc_key_bytes(0x0A000001u)});
    const std::vector<Entry> expected{{crc_key_bytes(0x00ABCDEFu), "abcdef"},
                                      {crc_key_bytes(0xFFFFFFFFu), "ffffffff"},
                                      {crc_key_bytes(0u), "0"},
                                      {crc_key_bytes(0x0A000001u), "a000001"}};
    EXPECT_EQ(read, expected);
}

TEST(DeletionList, IdKeysAreListedAsTheirText)
{
    const std::string long_key = "<" + std::string(3000, 'k') + "@HOST>";
    // The empty key is an entry like the others, so the end of the list can be told only by the
    // result of next(), not by an empty key.
    const auto read = round_trip(DbKind::id, {"<a@B.EXAMPLE>", long_key, ""});
    const std::vector<Entry> expected{{"<a@B.EXAMPLE>", "<a@B.EXAMPLE>"}, {long_key, long_key}, {"", ""}};
    EXPECT_EQ(read, expected);
}

// Keys that cannot stand as one line come back whole, never as the shorter
// key a cut line would name.
TEST(DeletionList, KeysThatDoNotFitALineComeBackWhole)
{
    // A line cut at the line feed or the zero byte would name the key <a, which is a different
    // one.
    const std::string with_nul("<a\0b@C>", 7), with_lf = "<a\nb@C>";
    const auto id = round_trip(DbKind::id, {with_nul, with_lf});
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0].first, with_nul);
    EXPECT_EQ(id[1].first, with_lf);

    // Keys that are not four bytes long are listed byte by byte with their zeros, 010203. Four
    // line feeds have the proper length and are treated as a number, 0A0A0A0A, which loses its
    // leading zero.
    const std::string short_crc("\x01\x02\x03", 3), long_crc("\x00\x01\x02\x03\x04", 5), crc_with_lf("\n\n\n\n", 4);
    const auto crc = round_trip(DbKind::crc, {short_crc, long_crc, crc_with_lf, ""});
    const std::vector<Entry> expected{
        {short_crc, "010203"}, {long_crc, "0001020304"}, {crc_with_lf, "a0a0a0a"}, {"", ""}};
    EXPECT_EQ(crc, expected);
}

TEST(DeletionList, HoldsMoreThanItsBuffer)
{
    // About 134 KB of keys in all.
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back("<" + std::to_string(i) + ".article@NEWS.EXAMPLE>");
    const auto read = round_trip(DbKind::id, keys);
    ASSERT_EQ(read.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(read[i].first, keys[i]);
}

class TemporaryDirectoryVariable : public testing::Test {
protected:
    // setenv() and unsetenv() act on the whole process, so the fixture guards both variables for
    // the length of a test.
    const test::ScopedEnv saved{"TMPDIR", "TEMP"};
};

TEST_F(TemporaryDirectoryVariable, TmpdirComesFirstThenTemp)
{
    const test::TempDir dir;
    // Named but never created: a list that fails to open shows that this directory was the one
    // chosen.
    const std::string missing = dir / "missing";
    ::setenv("TMPDIR", missing.c_str(), 1);
    EXPECT_FALSE(DeletionList(DbKind::id).is_open());
    ::setenv("TMPDIR", "", 1);
    ::setenv("TEMP", missing.c_str(), 1);
    // An empty TMPDIR counts as not set, so TEMP decides and the open fails.
    EXPECT_FALSE(DeletionList(DbKind::id).is_open());
    ::unsetenv("TEMP");
    // With TMPDIR empty and TEMP gone, the list falls back to a directory of its own choice.
    EXPECT_TRUE(DeletionList(DbKind::id).is_open());
}

}  // namespace
}  // namespace fendlow::reorg
