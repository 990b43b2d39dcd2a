// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-line reader and writer of the line files: CR bytes dropped
// wherever they stand (also where a line runs across two buffer fills),
// CR LF on writing, also where a line does not fit the rest of the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/line_file.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

// The smallest buffer, so that long lines cross fills.
LineFile open_reader(const std::string& path)
{
    int size = 1024;
    LineFile reader(lf_open(path.c_str(), 0, &size));
    EXPECT_TRUE(reader);
    return reader;
}

class GetLine : public testing::TestWithParam<ReadCase> {};

TEST_P(GetLine, DropsEveryCr)
{
    test::TempDir dir;
    test::write_file(dir / "in", GetParam().bytes);

    LineFile reader = open_reader(dir / "in");
    std::vector<std::string> copied;
    std::string line;
    while (lf_getline(reader.get(), line))
        copied.push_back(line);
    EXPECT_EQ(copied, GetParam().lines);

    reader = open_reader(dir / "in");
    std::vector<std::string> viewed;
    std::string spill;
    std::string_view view;
    while (lf_nextline(reader.get(), spill, view))
        viewed.emplace_back(view);
    EXPECT_EQ(viewed, GetParam().lines);
}

const std::string a1023(1023, 'a');
const std::string b2000(2000, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, GetLine,
    testing::Values(ReadCase{"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}},
                    ReadCase{"LfOnly", "ab\ncd\n", {"ab", "cd"}},
                    ReadCase{"CrInside", "ab\rcd\r\n\r\n", {"abcd", ""}},
                    ReadCase{"CrInsideAfterViewedLine", "ab\r\nc\rd\ne\n", {"ab", "cd", "e"}},
                    ReadCase{"ZeroByte", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
                    ReadCase{"LastLineWithoutLf", "ab\r\ncd\r", {"ab", "cd"}},
                    ReadCase{"OnlyCr", "\r", {}},
                    ReadCase{"Empty", "", {}},
                    // The CR is the last byte of the first fill, the LF the first of the next.
                    ReadCase{"CrAtFillEnd", a1023 + "\r\nx\r\n", {a1023, "x"}},
                    ReadCase{"LineAcrossFills", "x\r\n" + b2000 + "\r\n", {"x", b2000}}),
    [](const testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

TEST(PutLine, EndsEveryLineWithCrLfAcrossBufferFlushes)
{
    test::TempDir dir;
    const std::string path = dir / "out";
    int size = 1024;
    LineFile writer(lf_open(path.c_str(), 1, &size));
    ASSERT_TRUE(writer);
    std::string expected;
    // Lines of 0 to 299 bytes: some end exactly at the buffer's end, some
    // have their CR LF or their text split by a flush.
    for (int n = 0; n < 300; ++n) {
        const std::string text(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26));
        EXPECT_EQ(lf_putline(text, writer.get()), n);
        expected += text + "\r\n";
    }
    EXPECT_EQ(lf_close(writer.release()), 0);
    EXPECT_EQ(test::read_file(path), expected);
}

}  // namespace
}  // namespace fendlow::linker
