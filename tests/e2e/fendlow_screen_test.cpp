// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// Feeds the linker outfiles of a given number of lines and compares its whole screen output under
// -v, and its silence without it. The spinner moves once per 512 lines.
std::string screen_for_lines(int lines)
{
    NightDir dir;
    std::string outfile;
    for (int i = 0; i < lines; ++i)
        outfile += ":line\n";
    dir.write_outfile(outfile);
    const ProgramResult result = dir.run(fendlow_program, {"-v", "-d", "db", "-i", "."});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
}

TEST(FendlowScreen, BannerWaitingSpinnerAndClosingWords)
{
    const std::string start = std::string(fendlow_program.banner) + "\n\nBitte warten  ";
    const std::string end = "\bFertig.\n\n";
    EXPECT_EQ(screen_for_lines(0), start + end);
    EXPECT_EQ(screen_for_lines(511), start + end);
    EXPECT_EQ(screen_for_lines(512), start + "\b|" + end);
    // 2563 lines make five steps: the four characters once, then the first again. Each step backs
    // over the character before it, and the closing word does the same to the last one.
    EXPECT_EQ(screen_for_lines(5 * 512 + 3), start + "\b|\b/\b-\b\\\b|" + end);
}

TEST(FendlowScreen, NothingWithoutV)
{
    NightDir dir;
    dir.write_outfile(":x\n");
    const ProgramResult result = dir.run_night(fendlow_program);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace fendlow::test
