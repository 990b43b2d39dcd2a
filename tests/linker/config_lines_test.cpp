// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/config_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using Lines = std::vector<std::string>;

// Checks how config_lines cuts text into lines: an LF ends a line and takes a CR right before it
// along, while a CR inside a line stays.
TEST(ConfigLines, LineEnds)
{
    EXPECT_EQ(config_lines("a\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(config_lines("a\r\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(config_lines("a\rb\r\n\n"), (Lines{"a\rb", ""}));
    EXPECT_EQ(config_lines(""), Lines{});
}

TEST(ConfigLines, LongLinesComeInPiecesOf254)
{
    const std::string piece(254, 'x');
    // The line end does not count towards the limit: 254 characters and CR LF give one piece, with
    // no empty one behind it.
    EXPECT_EQ(config_lines(piece + "\r\n"), Lines{piece});
    EXPECT_EQ(config_lines(piece + "yz\n#"), (Lines{piece, "yz", "#"}));
    EXPECT_EQ(config_lines(piece + piece + "\n"), (Lines{piece, piece}));
}

TEST(ConfigLines, PieceEndsAtItsZeroByte)
{
    // The explicit length of 9 keeps the inner 0 bytes; cd is lost, yet reading goes on behind the
    // LF with e.
    const std::string bytes("ab\0cd\ne\0\n", 9);
    EXPECT_EQ(config_lines(bytes), (Lines{"ab", "e"}));
}

TEST(ConfigLines, MissingFile)
{
    test::TempDir dir;
    EXPECT_FALSE(read_config_lines(dir / "missing").has_value());
    test::write_file(dir / "there", "x\n");
    EXPECT_EQ(read_config_lines(dir / "there"), Lines{"x"});
}

}  // namespace
}  // namespace fendlow::linker
