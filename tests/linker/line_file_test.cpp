// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/line_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::TempDir;

// Runs the line reader and writer on real files, mostly with a buffer of 1024 bytes, so that long
// lines need several fills or flushes. read_pieces() goes through lf_gets() with a buffer of n
// bytes, read_lines() through lf_getline() with a string that takes the whole line, and two tests
// compare both on the same file. Reading drops CR bytes and splits at LF; writing a line ends it
// with CR LF. Where the result of the close matters, release() gives up the holder's ownership
// before lf_close() gets the pointer.
std::vector<std::string> read_pieces(const std::string& path, int n, int size = 1024)
{
    LineFile file(lf_open(path.c_str(), 0, &size));
    EXPECT_TRUE(file);
    std::vector<std::string> lines;
    std::vector<char> buf(static_cast<std::size_t>(n));
    // A piece is taken as a C string, so it holds at most n - 1 bytes and a zero byte would cut
    // it; the test for zero bytes uses read_lines() for that reason.
    while (lf_gets(buf.data(), n, file.get()) != nullptr)
        lines.emplace_back(buf.data());
    return lines;
}

std::vector<std::string> read_lines(const std::string& path, int size = 1024)
{
    LineFile file(lf_open(path.c_str(), 0, &size));
    EXPECT_TRUE(file);
    std::vector<std::string> lines;
    std::string line;
    while (lf_getline(file.get(), line))
        lines.push_back(line);
    // lf_getline() returns false at the end and on an error alike; only the flag tells them apart.
    EXPECT_EQ(file->flags & lf_error, 0);
    return lines;
}

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LineReader : public testing::TestWithParam<ReadCase> {};

TEST_P(LineReader, DropsCarriageReturnsAndSplitsAtLineFeeds)
{
    TempDir dir;
    const std::string path = dir / "in";
    test::write_file(path, GetParam().bytes);
    EXPECT_EQ(read_lines(path), GetParam().lines);
    // 16387 leaves room for 16386 characters, so each case fits one piece and both readers must
    // give the same lines.
    EXPECT_EQ(read_pieces(path, 16387), GetParam().lines);
}

// A lone CR at the end leaves nothing once it is dropped and makes no line, while a line feed with
// nothing in front of it makes an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    testing::Values(ReadCase{"CrLf", "ab\r\ncd\r\n", {"ab", "cd"}}, ReadCase{"LfOnly", "ab\ncd\n", {"ab", "cd"}},
                    ReadCase{"CrInsideALine", "ab\rcd\r\n", {"abcd"}},
                    ReadCase{"LastLineWithoutLf", "ab\ncd", {"ab", "cd"}},
                    ReadCase{"EmptyLines", "\r\n\n:x\n", {"", "", ":x"}}, ReadCase{"EmptyFile", "", {}},
                    ReadCase{"LoneCrAtTheEnd", "ab\n\r", {"ab"}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(LineReader, LongLinesComeInPiecesFromLfGetsAndWholeFromLfGetline)
{
    TempDir dir;
    const std::string path = dir / "in";
    // Ten characters more than one piece can hold when n is 16387.
    const std::string long_line(16386 + 10, 'x');
    // Lines across many refills of the smallest buffer.
    test::write_file(path, std::string(16386, 'a') + "\r\n" + long_line + "\nend\n");

    const auto pieces = read_pieces(path, 16387);
    // The first line gives a full piece and an empty one, the second 16386 and 10 characters, the
    // third one piece. The line feed behind the ten is taken together with them, so no empty piece
    // follows there.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], std::string(16386, 'a'));
    EXPECT_EQ(pieces[1], "");  // the line end behind a full buffer
    EXPECT_EQ(pieces[2], std::string(16386, 'x'));
    EXPECT_EQ(pieces[3], std::string(10, 'x'));
    EXPECT_EQ(pieces[4], "end");

    EXPECT_EQ(read_lines(path), (std::vector<std::string>{std::string(16386, 'a'), long_line, "end"}));
}

TEST(LineReader, KeepsNulBytes)
{
    TempDir dir;
    const std::string path = dir / "in";
    // The length is given because the constructor would otherwise stop at the zero byte.
    test::write_file(path, std::string("a\0b\r\n", 5));
    EXPECT_EQ(read_lines(path), std::vector<std::string>{std::string("a\0b", 3)});
}

TEST(LineReader, ReportsAReadErrorApartFromTheEnd)
{
    TempDir dir;
    int size = 1024;
    LineFile file(lf_open(dir.path().c_str(), 0, &size));  // a directory opens but cannot be read
    ASSERT_TRUE(file);
    std::string line;
    EXPECT_FALSE(lf_getline(file.get(), line));
    EXPECT_EQ(file->flags, lf_stopped | lf_error);
    // The error stays with the file and comes back from the close as well.
    EXPECT_EQ(lf_close(file.release()), lf_error);
}

TEST(LineFileOpen, BufferSizeFallsBackTo1024)
{
    TempDir dir;
    const std::string path = dir / "in";
    test::write_file(path, "x\n");
    // Whatever is below 1024 becomes 1024, and the size in use is written back through the
    // pointer.
    const struct {
        int requested;
        int used;
    } cases[] = {{0, 1024}, {100, 1024}, {1023, 1024}, {1024, 1024}, {65536, 65536}};
    for (const auto& c : cases) {
        int size = c.requested;
        LineFile file(lf_open(path.c_str(), 0, &size));
        ASSERT_TRUE(file);
        EXPECT_EQ(size, c.used) << "requested " << c.requested;
    }
    LineFile file(lf_open(path.c_str(), 0));
    // Without a size pointer the buffer has 32768 bytes.
    EXPECT_EQ(file->size, 32768u);
    EXPECT_FALSE(lf_open((dir / "missing").c_str(), 0));
}

TEST(LineWriter, WritesCrLfAndCountsTheText)
{
    TempDir dir;
    const std::string path = dir / "out";
    int size = 0;
    LineFile file(lf_open(path.c_str(), 1, &size));
    ASSERT_TRUE(file);
    const std::string big(3000, 'z');  // larger than the buffer
    // The count returned is that of the text, without the CR LF.
    EXPECT_EQ(lf_putline("abc", file.get()), 3);
    // lf_puts() adds no line end, so the next line continues this one in the file.
    EXPECT_EQ(lf_puts("de", file.get()), 2);
    EXPECT_EQ(lf_putline(big, file.get()), 3000);
    EXPECT_EQ(lf_close(file.release()), 0);
    EXPECT_EQ(test::read_file(path), "abc\r\nde" + big + "\r\n");
}

TEST(LineWriter, AFullDeviceStopsEveryWriteAndFailsTheClose)
{
    int size = 1024;
    // On Linux every write to /dev/full fails for lack of space, while opening it succeeds.
    LineFile file(lf_open("/dev/full", 1, &size));
    ASSERT_TRUE(file);
    const std::string line(600, 'x');
    EXPECT_EQ(lf_putline(line, file.get()), 600);  // still in the buffer
    // The first line took 602 bytes with its CR LF; a second one makes 1204, more than the 1024 of
    // the buffer, and forces the write.
    EXPECT_EQ(lf_putline(line, file.get()), -1);   // the buffer could not be written
    // A single byte is refused too: after a failed write the file takes nothing more.
    EXPECT_EQ(lf_putline("y", file.get()), -1);
    EXPECT_EQ(lf_close(file.release()), lf_error);

    LineFile small(lf_open("/dev/full", 1, &size));
    EXPECT_EQ(lf_putline("only buffered", small.get()), 13);
    EXPECT_EQ(lf_close(small.release()), lf_error);  // the flush at the close fails
}

TEST(LineFile, ReaderAndWriterRefuseTheOtherDirection)
{
    TempDir dir;
    const std::string path = dir / "f";
    LineFile writer(lf_open(path.c_str(), 1));
    char buf[8];
    std::string line;
    EXPECT_EQ(lf_gets(buf, sizeof buf, writer.get()), nullptr);
    EXPECT_FALSE(lf_getline(writer.get(), line));
    // The file exists because the writer above has created it.
    LineFile reader(lf_open(path.c_str(), 0));
    EXPECT_EQ(lf_puts("x", reader.get()), -1);
}

}  // namespace
}  // namespace fendlow::linker
