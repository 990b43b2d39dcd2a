// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/old_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "support/test_support.h"

namespace fendlow::convert {
namespace {

using namespace std::string_literals;

// Checks how the parts of an old record are converted: old_stamp reads the decimal stamp,
// converted_value builds the new value from stamp and text, and converted_id_key shortens the key.
// The stamp cases come from a table, the other two functions have tests of their own.
struct StampCase {
    std::string text;  // what stands in front of the '#'
    std::uint32_t stamp;
};

void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class OldStamp : public testing::TestWithParam<StampCase> {};

TEST_P(OldStamp, ReadsTheDecimalTextAsUnsigned32Bits)
{
    EXPECT_EQ(old_stamp(GetParam().text), GetParam().stamp);
}

// Too large a number stops at 0xFFFFFFFF, and a minus sign negates modulo 2 to the 32nd, so -5
// gives 0xFFFFFFFB. The range is tested before the sign: -4294967296 gives 0xFFFFFFFF, not 0.
INSTANTIATE_TEST_SUITE_P(
    Table, OldStamp,
    testing::Values(StampCase{"780000000", 780000000u}, StampCase{"", 0u}, StampCase{"abc", 0u},
                    StampCase{" \t+9", 9u}, StampCase{"12abc", 12u}, StampCase{"- 5", 0u},
                    StampCase{"4294967295", 0xFFFFFFFFu}, StampCase{"4294967296", 0xFFFFFFFFu},
                    StampCase{"99999999999999999999999", 0xFFFFFFFFu}, StampCase{"-5", 0xFFFFFFFBu},
                    StampCase{"-4294967295", 1u}, StampCase{"-4294967296", 0xFFFFFFFFu},
                    StampCase{"-0", 0u}));

// The 7 before the '#' becomes four bytes, lowest first, and the text follows without a NUL.
TEST(ConvertedValue, ReadsTheOldValueOnlyUpToItsFirstNul)
{
    EXPECT_EQ(test::hex_bytes(converted_value("7#A1@B\0"s).value()), "07 00 00 00 41 31 40 42");
    EXPECT_EQ(test::hex_bytes(converted_value("7#A\0B"s).value()), "07 00 00 00 41");
    EXPECT_FALSE(converted_value("7\0#A"s)) << "a '#' behind the NUL does not count";
}

// An empty key has no byte to drop and must stay empty.
TEST(ConvertedIdKey, DropsTheLastByte)
{
    EXPECT_EQ(converted_id_key("<a@X>\0"s), "<a@X>");
    EXPECT_EQ(converted_id_key(""), "");
}

}  // namespace
}  // namespace fendlow::convert
