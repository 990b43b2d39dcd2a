// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numbers.h"

#include <gtest/gtest.h>

namespace fendlow {
namespace {

// Checks that parse_number skips leading blanks, takes a sign only directly before the digits and
// stops at the first other character; 4294967296 is 2 to the 32nd and gives 0, its low 32 bits.
TEST(ParseNumber, ReadsLikeAtoi)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},         {"  7", 7},          {"\t-3", -3},   {"+12", 12},        {"12abc", 12},
        {"abc", 0},         {"", 0},             {"-", 0},       {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},         {"4294967296", 0}, {" - 5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_number(c.text), c.value) << "for \"" << c.text << '"';
}

}  // namespace
}  // namespace fendlow
