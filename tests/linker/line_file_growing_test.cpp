// SPDX-License-Identifier: GPL-3.0-or-later
// A file that grows while it is read (a gateway that writes on): with the
// last line held back at the end, the reader goes on over what came since,
// the held line completed, and hands the held line out whole at the very
// end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "linker/line_file.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::TempDir;

void append(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::vector<std::string> lines_until_the_end(LFILE* file)
{
    std::vector<std::string> lines;
    std::string spill;
    std::string_view line;
    while (lf_nextline(file, spill, line))
        lines.emplace_back(line);
    return lines;
}

TEST(GrowingFile, WhatComesAfterTheEndIsReadOnAndAHeldLineCompleted)
{
    for (const int size : {1024, 65536}) {
        SCOPED_TRACE(size);
        TempDir dir;
        const std::string path = dir / "in";
        test::write_file(path, "#A1@B\r\nGde.t");
        int buffer = size;
        LineFile reader(lf_open(path.c_str(), LineMode::read, &buffer));
        lf_hold_partial(reader.get(), true);

        EXPECT_EQ(lines_until_the_end(reader.get()), std::vector<std::string>{"#A1@B"});
        EXPECT_FALSE(lf_grew(reader.get()));
        append(path, "est\r\nIm1@x\r\n:te");
        ASSERT_TRUE(lf_grew(reader.get()));
        EXPECT_EQ(lines_until_the_end(reader.get()), (std::vector<std::string>{"Gde.test", "Im1@x"}));
        EXPECT_FALSE(lf_grew(reader.get()));

        std::string spill;
        std::string_view line;
        ASSERT_TRUE(lf_take_held(reader.get(), spill, line));
        EXPECT_EQ(line, ":te");
        EXPECT_FALSE(lf_take_held(reader.get(), spill, line));
    }
}

TEST(GrowingFile, WithoutHoldingTheLastLineComesAtTheEnd)
{
    TempDir dir;
    const std::string path = dir / "in";
    test::write_file(path, "ab\r\ncd");
    LineFile reader(lf_open(path.c_str(), LineMode::read));
    EXPECT_EQ(lines_until_the_end(reader.get()), (std::vector<std::string>{"ab", "cd"}));
    std::string spill;
    std::string_view line;
    EXPECT_FALSE(lf_take_held(reader.get(), spill, line));
}

}  // namespace
}  // namespace fendlow::linker
