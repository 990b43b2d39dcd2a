// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "db/records.h"
#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Runs the linker over small outfiles and checks what becomes of the files: which name -i leads
// to, where the backup goes and which bytes each one holds. Inputs built from message have bare LF
// line ends while a new outfile gets CR LF, so the two constants tell a rewritten file from an
// untouched one. The tests write under dir, run the program with relative paths, then read the
// results back.
const std::string message = "#A1@BOX\nGde.test\nIm1@example.com\n:Text\n";
const std::string message_crlf = "#A1@BOX\r\nGde.test\r\nIm1@example.com\r\n:Text\r\n";

class FendlowFiles : public Night {};

TEST_F(FendlowFiles, DirectoryGivesOutfileTxtAndOutfileFdl)
{
    fs::create_directory(dir / "news.d");
    write_file(dir / "news.d/outfile.txt", message);
    write_file(dir / "news.d/outfile.fdl", "backup of an earlier run\n");
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", "news.d"}).status, 0);
    EXPECT_EQ(read_file(dir / "news.d/outfile.txt"), message_crlf);
    EXPECT_EQ(read_file(dir / "news.d/outfile.fdl"), message);
    EXPECT_NE(log(fendlow_program).find("Outfilename: news.d/outfile.txt\n"), std::string::npos);
}

TEST_F(FendlowFiles, FileGetsItsExtensionReplaced)
{
    fs::create_directory(dir / "news.d");
    write_file(dir / "news.d/OUT.TXT", message);
    write_file(dir / "news.d/plain", message);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", "news.d/OUT.TXT"}).status, 0);
    EXPECT_EQ(read_file(dir / "news.d/OUT.TXT"), message_crlf);
    // An extension is cut off before .fdl is put on; plain has none and simply gains it.
    EXPECT_EQ(read_file(dir / "news.d/OUT.fdl"), message);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", "news.d/plain"}).status, 0);
    EXPECT_EQ(read_file(dir / "news.d/plain.fdl"), message);
}

// The backup of a -k night stays until the next night has threaded what a
// gateway may have appended to it after the commit; then it goes.
TEST_F(FendlowFiles, DeleteBackupOnlyAfterASuccessfulRun)
{
    write_file(dir / "outfile.txt", message);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", ".", "-k"}).status, 0);
    EXPECT_EQ(read_file(dir / "outfile.txt"), message_crlf);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), message);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", ".", "-k"}).status, 0);
    // The second run's input is the first run's output, so its backup has CR LF line ends.
    EXPECT_EQ(read_file(dir / "outfile.fdl"), message_crlf) << "the night before's backup went, this one's stays";
}

TEST_F(FendlowFiles, NoOutfileReadsInPlaceAndNeverDeletesIt)
{
    write_file(dir / "outfile.txt", message);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", ".", "-n", "-k"}).status, 0);
    // With -n the LF line ends stay, and even -k leaves no backup; the records are stored all the
    // same.
    EXPECT_EQ(read_file(dir / "outfile.txt"), message);
    EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
    const auto records = read_database(dir / "db/fendlow.gdb");
    // Keys have the domain in upper case. at() below throws on a missing key, so the count is
    // asserted first.
    ASSERT_EQ(records.count("m1@EXAMPLE.COM"), 1u);
    EXPECT_EQ(value_text(records.at("m1@EXAMPLE.COM")), "A1@BOX");
}

TEST_F(FendlowFiles, AnOutfileNamedLikeItsBackupIsRefused)
{
    write_file(dir / "out.fdl", message);
    // Swapping the extension for .fdl would make the outfile its own backup, so the run stops with
    // status 2 and leaves the bytes alone.
    EXPECT_EQ(run(fendlow_program, {"-d", "db", "-i", "out.fdl"}).status, 2);
    EXPECT_EQ(read_file(dir / "out.fdl"), message);
    const std::string log = log_text(fendlow_program);
    EXPECT_NE(log.find("Outfilename: out.fdl\n\nDas Outfile tr\x84gt schon die Endung des Backups (.fdl), Abbruch\n"
                       "\nEndzeit: <time>\n\n"),
              std::string::npos)
        << log;
    // With -n the file is read where it is.
    EXPECT_EQ(run(fendlow_program, {"-d", "db", "-i", "out.fdl", "-n"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.fdl"), message);
}

TEST_F(FendlowFiles, LongLinesAndNulBytesAreCopiedWhole)
{
    const std::string long_line = ":" + std::string(100000, 'y');
    // Without the length the string would end at the literal's first 0 byte; the three lines take
    // 8 + 12 + 5 = 25 bytes.
    const std::string with_nul("#A1@B\0X\nGde.test\0zz\nIm@x\n", 25);
    write_file(dir / "outfile.txt", with_nul + long_line + "\n" + std::string(16386, 'z') + "\r\n");
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", "."}).status, 0);
    std::string expected = with_nul + long_line + "\n" + std::string(16386, 'z') + "\n";
    // The inserted CR pushes the LF one place on, so the search resumes two further: the first LF
    // moves from 7 to 8, and the next search starts at 9.
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
        expected.insert(at, "\r");
    EXPECT_EQ(read_file(dir / "outfile.txt"), expected);
    // Fields end at a 0 byte.
    const auto records = read_database(dir / "db/fendlow.gdb");
    ASSERT_EQ(records.count("m@X"), 1u);
    EXPECT_EQ(value_text(records.at("m@X")), "A1@B");
}

TEST_F(FendlowFiles, OutfileTimeStampsTheRecords)
{
    write_file(dir / "outfile.txt", message);
    const utimbuf dated{780000000, 780000000};
    ASSERT_EQ(::utime((dir / "outfile.txt").c_str(), &dated), 0);
    ASSERT_EQ(run(fendlow_program, {"-d", "db", "-i", ".", "-T"}).status, 0);
    // 780000000 is 0x2E7DDB00, stored low byte first as 00 db 7d 2e; the other six bytes are
    // A1@BOX in ASCII.
    EXPECT_EQ(hex_bytes(read_database(dir / "db/fendlow.gdb").at("m1@EXAMPLE.COM")),
              "00 db 7d 2e 41 31 40 42 4f 58");
}

}  // namespace
}  // namespace fendlow::test
