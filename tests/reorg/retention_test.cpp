// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/retention.h"

#include <gtest/gtest.h>

namespace fendlow::reorg {
namespace {

// Runs parse_retention over a table of texts: leading zeros are accepted, while signs, spaces,
// trailing characters and numbers above 2147483647 must give no value at all.
TEST(Retention, OnlyWholeDaysInDigits)
{
    const struct {
        const char* text;
        std::optional<int> days;
    } cases[] = {
        {"0", 0},           {"14", 14},           {"007", 7},           {"2147483647", 2147483647},
        {"", std::nullopt}, {"two", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt},
        {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5d", std::nullopt}, {"1.5", std::nullopt},
        {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    // The quotes in the failure message keep " 5", "5 " and the empty text distinguishable.
    for (const auto& c : cases)
        EXPECT_EQ(parse_retention(c.text), c.days) << '"' << c.text << '"';
}

}  // namespace
}  // namespace fendlow::reorg
