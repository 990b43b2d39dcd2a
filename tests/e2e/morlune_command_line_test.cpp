// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's command line, run log head, captions and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/morlune_support.h"

namespace fendlow::test {
namespace {

using namespace std::string_literals;

// Runs morlune with good, faulty and missing arguments and compares exit status, both output
// streams and the log with exact texts. Most tests make a fresh night directory, run the program
// there and read the log back afterwards. Status 2 stands for a run that could not start, for want
// of usable arguments or of a log; a database that fails to convert still ends with status 0.
std::string usage()
{
    return morlune_banner + "\n"
           "Usage: " + MORLUNE_BIN + " -d <p> [-x <n>] [-v]\n"
           "\t-d <p>  Datenbankpfad\n"
           "\t-x <n>  Setze den Debuglevel auf <n>\n"
           "\t-v      Bildschirmausgaben\n";
}

TEST(MorluneCommandLine, UsageWithoutDirectoryOrWithTwoSpareWordsLeavesTheOldLogAlone)
{
    // The first two lines lack -d. In the last one \"--\" ends the options, so the second -v is a
    // plain word and makes two spare words with x.
    const std::vector<std::vector<std::string>> lines{
        {"-v"}, {"-x", "2"}, {"-d", ".", "one", "two"}, {"-d", ".", "-v", "--", "-v", "x"}};
    for (const auto& words : lines) {
        NightDir dir;
        // With \"-d .\" the run's directory is also the database directory, so a log started too
        // early would overwrite this text.
        write_file(dir / "morlune.log", "last run\n");
        std::vector<std::string> args{MORLUNE_BIN};
        args.insert(args.end(), words.begin(), words.end());
        const ProgramResult result = run_program(MORLUNE_BIN, args, dir.path());
        SCOPED_TRACE(words.back());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, usage());
        EXPECT_EQ(read_file(dir / "morlune.log"), "last run\n");
    }
}

TEST(MorluneCommandLine, FaultyOptionsAreReportedAndIgnored)
{
    NightDir dir;
    write_old_database(dir.db("fendlow.gdb"), "-1#100", {});
    // One spare word is tolerated, unlike two. The faulty -x5 yields two messages: x lacks its
    // white space, and 5 is then taken for an option letter of its own.
    const ProgramResult result = run_morlune(dir, {"-q", "-x5", "-v", "spare"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, MORLUNE_BIN + ": illegal option -- q\n" + MORLUNE_BIN +
                              ": option must be followed by white space -- x\n" + MORLUNE_BIN + ": illegal option -- 5\n");
    EXPECT_EQ(result.out, morlune_banner + "\n\n" + id_screen_caption + done_line);
    EXPECT_EQ(read_database(dir.db("fendlow.gdb")), (Records{{version_record_key, current_id_version}}));
}

TEST(MorluneCommandLine, DirectoryWithoutDatabasesFailsTheIdDatabaseAndEndsWithStatus0)
{
    NightDir dir;
    write_file(dir.db("morlune.log"), "a much longer log of the last run\n");
    // Both spellings of the directory must be logged as the same text, which ends so that the file
    // name can follow directly.
    for (const std::string& word : {dir / "db", dir.db("")}) {
        const ProgramResult result = run_program(MORLUNE_BIN, {MORLUNE_BIN, "-v", "-d", word}, dir.path());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, morlune_banner + "\n\n" + id_screen_caption + failed_line);
        const std::string path = dir.db("");
        // The literal is split after \\x99 because a hex escape takes in every hex digit that
        // follows, and the f's of the next word are such digits.
        EXPECT_EQ(log_of(dir), morlune_log(path, id_log_caption + "Fehler beim \x99" "ffnen von " + path +
                                                     "fendlow.gdb: " + gdbm_strerror(GDBM_FILE_OPEN_ERROR) +
                                                     ": No such file or directory\n"));
    }
}

TEST(MorluneCommandLine, WithoutVNothingReachesTheScreen)
{
    // The directory holds no database, so this run meets a failure and must keep even that off the
    // screen.
    NightDir dir;
    const ProgramResult result = run_morlune(dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(MorluneCommandLine, DebugLevelTwoAndUpTracesEveryRecordRead)
{
    // Examples: 258 is 256 + 2 and counts as 2, so it traces; 200 becomes 200 - 256 = -56 and does
    // not.
    struct Level {
        const char* word;
        bool traces;
    };
    // Only the low 8 bits count, as a signed number.
    for (const Level level : {Level{"0", false}, Level{"1", false}, Level{"2", true}, Level{"258", true},
                              Level{"200", false}, Level{"-1", false}}) {
        NightDir dir;
        // The second value has no hash and is dropped, yet it is traced as well, up to its 0 byte.
        write_old_database(dir.db("fendlow.gdb"), "-1#100",
                           {{old_key("<a@X>"), "5#A1@B"}, {old_key("<d@X>"), "abc\0junk"s}});
        ASSERT_EQ(run_morlune(dir, {"-x", level.word}).status, 0);
        const std::string log = log_of(dir);
        SCOPED_TRACE(level.word);
        EXPECT_EQ(log.find("<a@X> 5#A1@B\n") != std::string::npos, level.traces);
        EXPECT_EQ(log.find("<d@X> abc\n") != std::string::npos, level.traces);
        EXPECT_EQ(log.find("DB_Version "), std::string::npos);
        // Two converted are the version record and <a@X>; the one deleted is <d@X>.
        EXPECT_NE(log.find(conversion_figures(2, 1)), std::string::npos);
    }
}

TEST(MorluneCommandLine, ALogThatCannotBeCreatedIsReportedOnTheErrorOutput)
{
    NightDir dir;
    const ProgramResult result = run_program(MORLUNE_BIN, {"morlune", "-d", "missing"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Das Logfile kann nicht ge\x94" "ffnet werden: No such file or directory\n");
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace fendlow::test
