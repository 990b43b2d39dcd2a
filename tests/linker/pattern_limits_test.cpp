// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/pattern_limits.h"

#include <regex.h>

#include <gtest/gtest.h>

#include <string>

namespace fendlow::linker {
namespace {

TEST(PatternLimits, RefusesRepetitionsOfNothingAndHugeExpansions)
{
    const struct {
        std::string pattern;
        int error;
    } cases[] = {
        {"^((DE.COMP.*)|(AT.*))$", 0},
        {"^((C\\+\\+)|([*+?]+)|([[:alpha:]]+[0-9]?))$", 0},
        {"^((A{2,5})|(B{3})|(C{1,}))$", 0},
        {"^((D*#######++++++++++++++++++++++++++++++++#####A))$", REG_ESIZE},
        {"^((DE.**))$", 0},
        {"^((A**))$", 0},
        {"^((A+?))$", 0},
        {"^((A+++))$", 0},
        {"^((*A))$", REG_BADRPT},
        {"^((A|+))$", REG_BADRPT},
        {"^(((((((((((((((((((A+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+))$", REG_ESIZE},
        {"^((((A{1000}){1000})))$", REG_ESIZE},
        {"^(([]*+]+))$", 0},
        {"^((A\\{2))$", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_shape_error(c.pattern), c.error) << c.pattern;
}

TEST(PatternLimits, WhatItAcceptsCompiles)
{
    for (const char* pattern : {"^((DE.COMP.*)|(AT.*))$", "^((A{2,5})|(B{3})|(C{1,}))$", "^(([]*+]+))$",
                                "^((DE.**))$", "^((A+?))$", "^((A+++))$"}) {
        regex_t compiled;
        ASSERT_EQ(regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB), 0) << pattern;
        regfree(&compiled);
    }
}

}  // namespace
}  // namespace fendlow::linker
