// SPDX-License-Identifier: GPL-3.0-or-later
// A night's large files leave the page cache once they are of no more use
// to the run, so that they do not push out the databases: the reader's
// pages behind what it has read, the writer's behind what is on the disk.
// The bytes stay what they are.
#include "linker/line_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/page_cache.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::cached_share;
using test::TempDir;

constexpr off_t megabyte = 1 << 20;
constexpr int lines = 80 * 1024;  // 80 MB of lines of 1 KB

std::string line_of(int i)
{
    std::string line = std::to_string(i) + ":";
    line.resize(1022, static_cast<char>('a' + i % 26));
    return line;
}

class LineFileCache : public testing::Test {
protected:
    void SetUp() override
    {
        if (!test::drops_clean_pages(dir_.path()))
            GTEST_SKIP() << "the file system of " << dir_.path() << " keeps clean pages in memory";
    }
    // A file of the test's lines, on the disk and all in the page cache, as
    // a gateway's outfile of the day; a machine whose cache does not keep
    // it (other work pressing on its memory) skips the test.
    std::string cached_outfile(const char* name)
    {
        const std::string path = dir_ / name;
        std::string bytes;
        for (int i = 0; i < lines; ++i)
            bytes += line_of(i) + "\r\n";
        test::write_file(path, bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
        test::read_file(path);
        return path;
    }
    TempDir dir_;
};

// Reads every line of the file, as they were written.
void read_all(LFILE* file)
{
    std::string spill;
    std::string_view line;
    int i = 0;
    for (; lf_nextline(file, spill, line); ++i)
        ASSERT_EQ(line, line_of(i));
    EXPECT_EQ(i, lines);
    EXPECT_FALSE(lf_failed(file));
}

TEST_F(LineFileCache, WriterLetsGoOfWhatIsOnTheDiskAndKeepsTheBytes)
{
    const std::string path = dir_ / "new";
    LineFile file(lf_open(path.c_str(), LineMode::write));
    ASSERT_TRUE(file);
    for (int i = 0; i < lines; ++i)
        ASSERT_EQ(lf_putline(line_of(i), file.get()), 1022);
    // While it is written, the start is on the disk and out of the cache
    // (it was all in the cache before).
    EXPECT_LT(cached_share(path, 0, 32 * megabyte), 0.1);
    ASSERT_TRUE(lf_sync(file.get()));
    EXPECT_LT(cached_share(path), 0.1);
    ASSERT_EQ(lf_close(file.release()), 0);

    std::string expected;
    for (int i = 0; i < lines; ++i)
        expected += line_of(i) + "\r\n";
    EXPECT_EQ(test::read_file(path), expected);
}

TEST_F(LineFileCache, ReaderLetsGoOfWhatItHasRead)
{
    const std::string path = cached_outfile("in");
    if (const double cached = cached_share(path); cached <= 0.9)
        GTEST_SKIP() << "the page cache holds only " << cached << " of the file read, not more than 0.9";

    LineFile file(lf_open(path.c_str(), LineMode::read));
    ASSERT_TRUE(file);
    std::string spill;
    std::string_view line;
    int i = 0;
    for (; i < lines - 1024 && lf_nextline(file.get(), spill, line); ++i)
        ASSERT_EQ(line, line_of(i));
    // 1 MB before the end: what was read has gone, the rest is there.
    EXPECT_LT(cached_share(path, 0, 64 * megabyte), 0.1);
    EXPECT_GT(cached_share(path, 80 * megabyte - megabyte / 2), 0.9);
    for (; lf_nextline(file.get(), spill, line); ++i)
        ASSERT_EQ(line, line_of(i));
    EXPECT_EQ(i, lines);
    EXPECT_FALSE(lf_failed(file.get()));
    ASSERT_EQ(lf_close(file.release()), 0);
    EXPECT_LT(cached_share(path), 0.1);
}

// The first reading of -A keeps the pages for the threading's, which
// drops them behind it.
TEST_F(LineFileCache, AReaderThatKeepsItsPagesLeavesThemForTheNextReading)
{
    const std::string path = cached_outfile("in");
    if (const double cached = cached_share(path); cached <= 0.9)
        GTEST_SKIP() << "the page cache holds only " << cached << " of the file read, not more than 0.9";
    LineFile first(lf_open(path.c_str(), LineMode::read));
    ASSERT_TRUE(first);
    lf_keep_pages(first.get());
    read_all(first.get());
    ASSERT_EQ(lf_close(first.release()), 0);
    EXPECT_GT(cached_share(path), 0.9);

    LineFile second(lf_open(path.c_str(), LineMode::read));
    ASSERT_TRUE(second);
    read_all(second.get());
    ASSERT_EQ(lf_close(second.release()), 0);
    EXPECT_LT(cached_share(path), 0.1);
}

}  // namespace
}  // namespace fendlow::linker
