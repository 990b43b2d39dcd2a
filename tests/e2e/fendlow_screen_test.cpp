// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace fendlow::test {
namespace {

std::string screen_for_lines(int lines)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "db");
    std::string outfile;
    for (int i = 0; i < lines; ++i)
        outfile += ":line\n";
    write_file(dir / "outfile.txt", outfile);
    const ProgramResult result = run_program(FENDLOW_BIN, {"fendlow", "-v", "-d", "db", "-i", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
}

TEST(FendlowScreen, BannerWaitingSpinnerAndClosingWords)
{
    const std::string start = "Fendlow 1.0.0 22.12.26\n\nBitte warten  ";
    const std::string end = "\bFertig.\n\n";
    EXPECT_EQ(screen_for_lines(0), start + end);
    EXPECT_EQ(screen_for_lines(511), start + end);
    EXPECT_EQ(screen_for_lines(512), start + "\b|" + end);
    EXPECT_EQ(screen_for_lines(5 * 512 + 3), start + "\b|\b/\b-\b\\\b|" + end);
}

TEST(FendlowScreen, NothingWithoutV)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "db");
    write_file(dir / "outfile.txt", ":x\n");
    const ProgramResult result = run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", "."}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace fendlow::test
