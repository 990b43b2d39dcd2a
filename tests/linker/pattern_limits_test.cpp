// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/pattern_limits.h"

#include <regex.h>

#include <gtest/gtest.h>

#include <string>

namespace fendlow::linker {
namespace {

// Checks pattern_shape_error(), which judges an extended POSIX pattern by its text alone and
// returns 0 or an error code from regex.h. REG_BADRPT stands for an operator with nothing to
// repeat or for repetitions stacked too deep, REG_ESIZE for an expansion that would grow too
// large. The last test hands patterns accepted here to regcomp(), so that the two do not drift
// apart.
TEST(PatternLimits, RefusesRepetitionsOfNothingAndHugeExpansions)
{
    // Operators in brackets or behind a backslash are plain characters: []*+]+ is one set with one
    // repetition. Nested bounds multiply, so A{1000} repeated 1000 times asks for a million
    // copies, although it is only two levels deep.
    const struct {
        std::string pattern;
        int error;
    } cases[] = {
        {"^((DE.COMP.*)|(AT.*))$", 0},
        {"^((C\\+\\+)|([*+?]+)|([[:alpha:]]+[0-9]?))$", 0},
        {"^((A{2,5})|(B{3})|(C{1,}))$", 0},
        {"^((D*#######++++++++++++++++++++++++++++++++#####A))$", REG_BADRPT},
        {"^((DE.**))$", 0},
        {"^((A**))$", 0},
        {"^((A+?))$", 0},
        {"^((A+++))$", REG_BADRPT},
        {"^((*A))$", REG_BADRPT},
        {"^((A|+))$", REG_BADRPT},
        {"^(((((((((((((((((((A+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+))$", REG_BADRPT},
        {"^((((A{1000}){1000})))$", REG_ESIZE},
        {"^(([]*+]+))$", 0},
        {"^((A\\{2))$", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_shape_error(c.pattern), c.error) << c.pattern;
}

// Patterns whose compilation would take seconds to hours: repetitions
// stacked deeper than two, directly or through parentheses, and long rows
// of repetitions of what may match nothing.  Two levels and a dozen such
// repetitions stay.
TEST(PatternLimits, RefusesPatternsThatWouldCompileForLong)
{
    const auto times = [](const std::string& piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += piece;
        return text;
    };
    // Depth is judged first: three levels are refused even once. Rows of two levels pass up to
    // twelve for D**, but seven of D*+ are already too many. A bound counts like a written row,
    // hence (D*){13} is refused. (D*E)* may stand forty times because the E keeps its inside from
    // matching nothing.
    const struct {
        std::string line;
        int error;
    } cases[] = {
        {"D*++++++", REG_BADRPT},
        {"D*+++++", REG_BADRPT},
        {"D" + times("*", 100), REG_BADRPT},
        {"D***", REG_BADRPT},
        {"D*??", REG_BADRPT},
        {"D{2}*+", REG_BADRPT},
        {"((D*)+)+", REG_BADRPT},
        {"(((D|)+|)+|)+", REG_BADRPT},
        {"(D(E*)+)*", REG_BADRPT},
        {times("D**", 13), REG_ESIZE},
        {times("(D*)*", 13), REG_ESIZE},
        {times("(D|)*", 13), REG_ESIZE},
        {times("()*", 13), REG_ESIZE},
        {times("D*+", 7), REG_ESIZE},
        {"(D*){13}", REG_ESIZE},
        {"DE.**", 0},
        {"(DE|AT)*.**", 0},
        {"((D|)+|)+", 0},
        {times("D**", 12), 0},
        {times("(D|)*", 12), 0},
        {times("D*", 100), 0},
        {times("(D*E)*", 40), 0},
        {"(DE|AT)\\..*", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pattern_shape_error("^((" + c.line + "))$"), c.error) << c.line;
    // A row spread over the lines of one pattern counts as one.
    EXPECT_EQ(pattern_shape_error("^((" + times("D**)|(", 12) + "D**))$"), REG_ESIZE);
}

TEST(PatternLimits, WhatItAcceptsCompiles)
{
    for (const char* pattern : {"^((DE.COMP.*)|(AT.*))$", "^((A{2,5})|(B{3})|(C{1,}))$", "^(([]*+]+))$",
                                "^((DE.**))$", "^((A+?))$"}) {
        regex_t compiled;
        // The assertion leaves the test on failure, so regfree() gets only an expression that was
        // compiled.
        ASSERT_EQ(regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB), 0) << pattern;
        regfree(&compiled);
    }
}

}  // namespace
}  // namespace fendlow::linker
