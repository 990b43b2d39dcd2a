// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/paths.h"

#include <gtest/gtest.h>

namespace fendlow {
namespace {

// Checks that append_backslash works in place, adds '/' and not a backslash, accepts either
// character as an existing separator, and leaves an empty text empty instead of turning it into
// "/".
TEST(AppendBackslash, AddsTheSeparatorOnlyWhereNoneEndsTheText)
{
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"C:\\DB", "C:\\DB/"}, {"C:\\DB\\", "C:\\DB\\"}, {"C:/DB/", "C:/DB/"}, {"", ""}, {"db", "db/"}, {"/", "/"},
    };
    for (const auto& c : cases) {
        std::string text = c.given;
        append_backslash(text);
        EXPECT_EQ(text, c.expected) << "for \"" << c.given << '"';
    }
}

}  // namespace
}  // namespace fendlow
