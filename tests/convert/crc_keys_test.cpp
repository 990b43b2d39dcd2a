// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "convert/old_layout.h"
#include "support/test_support.h"

namespace fendlow::convert {
namespace {

using namespace std::string_literals;

// Checks that converted_crc_key reads an old key as a hex number and returns it as four bytes,
// lowest first, with four zero bytes for a key it does not accept.
struct CrcKeyCase {
    std::string old_key;
    const char* new_key;  // hex bytes
};

// GoogleTest calls this to show a parameter; hex keeps a NUL in the key visible.
void PrintTo(const CrcKeyCase& c, std::ostream* os)
{
    *os << '"' << test::hex_bytes(c.old_key) << '"';
}

class ConvertedCrcKey : public testing::TestWithParam<CrcKeyCase> {};

TEST_P(ConvertedCrcKey, IsTheHexSerialAsFourLittleEndianBytes)
{
    EXPECT_EQ(test::hex_bytes(converted_crc_key(GetParam().old_key)), GetParam().new_key);
}

// "1f" with its NUL is the number 0x1f, filled up with zero bytes. Upper case is read inside a
// key, but "ABC", which begins with it, is refused.
INSTANTIATE_TEST_SUITE_P(Table, ConvertedCrcKey,
                         testing::Values(CrcKeyCase{"1a2b3c4d", "4d 3c 2b 1a"}, CrcKeyCase{"1f\0"s, "1f 00 00 00"},
                                         CrcKeyCase{"fFfFfFfF", "ff ff ff ff"},
                                         CrcKeyCase{"0abc", "00 00 00 00"}, CrcKeyCase{"ABC", "00 00 00 00"},
                                         CrcKeyCase{"123456789", "00 00 00 00"},
                                         CrcKeyCase{"12g4", "00 00 00 00"}));

}  // namespace
}  // namespace fendlow::convert
