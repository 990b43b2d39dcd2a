// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/records.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fendlow {
namespace {

using test::hex_bytes;

// Fixes the byte layout of the records, a four-byte stamp with the lowest byte first and then the
// text, and checks that reading a value returns both parts.
TEST(Records, BytesOfTheRecordKinds)
{
    EXPECT_EQ(hex_bytes(version_value(id_db_version)), "ff ff ff ff 31 35 30");
    EXPECT_EQ(hex_bytes(last_reorg_value(9000)), "ff ff ff ff 39 30 30 30");
    EXPECT_EQ(hex_bytes(make_value(0x2E7DDB00u, "A1@B1")), "00 db 7d 2e 41 31 40 42 31");
    EXPECT_EQ(hex_bytes(crc_key_bytes(0x1A2B3C4Du)), "4d 3c 2b 1a");
}

// A value shorter than the stamp gives 0 and an empty text. The length 8 includes a final NUL,
// which value_text drops.
TEST(Records, ReadingAValueBack)
{
    const std::string value = make_value(0x01020304u, "A1@B1");
    EXPECT_EQ(value_stamp(value), 0x01020304u);
    EXPECT_EQ(value_text(value), "A1@B1");
    EXPECT_EQ(value_text(std::string("\xff\xff\xff\xff" "150\0", 8)), "150");
    EXPECT_EQ(value_text("abc"), "");
    EXPECT_EQ(value_stamp("abc"), 0u);
    EXPECT_EQ(value_stamp("\xff\xff\xff\xff"), never_expires);
}

// Length and case count: a NUL behind the name makes it an ordinary key.
TEST(Records, ReservedKeys)
{
    EXPECT_TRUE(is_reserved_key("DB_Version"));
    EXPECT_TRUE(is_reserved_key("DB_LastReorg"));
    EXPECT_FALSE(is_reserved_key(std::string("DB_Version\0", 11)));
    EXPECT_FALSE(is_reserved_key("db_version"));
}

}  // namespace
}  // namespace fendlow
