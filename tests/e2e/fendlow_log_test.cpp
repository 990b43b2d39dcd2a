// SPDX-License-Identifier: GPL-3.0-or-later
#include <gdbm.h>
#include <gtest/gtest.h>

#include <regex>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// Checks the log that a linker run leaves behind. Where the whole text is compared, it is put
// together in the order of the log: head(), notices and buffer sizes, legend, figures, end stamp,
// with the times replaced by <time>. An empty outfile keeps the figures at zero, so only the lines
// that depend on options vary. The other tests look for single pieces, or at the error output when
// no log can be made.
const std::string legend =
    "-- Verkettung aus ID\n+- Verkettung aus Datenbank\n*- Verkettung aus CRC-Datenbank\n"
    "#- Verkettung fehlgeschlagen\n?? Illegale MID\n?- Illegale RID\n\n";

const std::string empty_statistics =
    "\n       0 Mitteilungen und\n       0 Usenet-RIDs gefunden.\n       0 Usenet-MIDs und\n"
    "       0 CRCs gespeichert.\n       0 Verkettungen hergestellt,\n       0 davon aus der Usenet-Datenbank,\n"
    "       0 aus der CRC-Datenbank und\n       0 aus MausNet-RIDs.\n       0 fehlgeschlagen.\n"
    "       0 schon verkettet.\n";

// gdbm_version is the string of the library this test is linked to, so the program has to use the
// same one.
std::string head(const std::string& db, const std::string& outfile)
{
    return std::string(fendlow_program.banner) + "\n\nStartzeit: <time>\n\n" + gdbm_version + "\n\nDatabasepfad: " + db +
           "\nOutfilename: " + outfile + "\n";
}

TEST(FendlowLog, HeadFiguresAndBothStampsReplacingTheLastLog)
{
    NightDir dir;
    // The comparison of the whole log fails if even a tail of these bytes survives, so the old log
    // must be truncated, not appended to or partly overwritten.
    write_file(dir.db("fendlow.log"), std::string(5000, 'x'));
    dir.write_outfile("");
    const ProgramResult result = dir.run_night(fendlow_program, {"-B", "0"});
    ASSERT_EQ(result.status, 0);
    const std::string log = dir.log(fendlow_program);
    EXPECT_EQ(without_stamps(log), head("db/", "./outfile.txt") + "DB-Puffer: 100\nIO-Puffer: 2 * 1024 Bytes\n\n" +
                                       legend + empty_statistics + "\nEndzeit: <time>\n\n");
    // The stamps in ctime() form, the day of the month right-aligned.
    EXPECT_TRUE(std::regex_search(log, std::regex("Startzeit: (Mon|Tue|Wed|Thu|Fri|Sat|Sun) [A-Z][a-z]{2} [ 123]\\d "
                                                  "\\d\\d:\\d\\d:\\d\\d \\d{4}\n\n")));
}

TEST(FendlowLog, OptionNoticesAndBufferSizes)
{
    // -B counts units of 1024 bytes: 64 gives 65536, and 0 in the test above still gives 1024. -b
    // 10 is raised to 30, while 250 is taken as it is. With -n no outfile is written and the log
    // names one buffer, not two.
    const struct {
        std::vector<std::string> options;
        std::string lines;
    } cases[] = {
        {{"-n"}, "Es wird kein Outfile generiert - Option -n\nDB-Puffer: 100\nIO-Puffer: 32768 Bytes\n\n"},
        {{"-o"},
         "Die Datenbanken werden nicht aktualisiert - Option -o\nDB-Puffer: 100\nIO-Puffer: 2 * 32768 Bytes\n\n"},
        {{"-b", "10", "-B", "64"}, "DB-Puffer: 30\nIO-Puffer: 2 * 65536 Bytes\n\n"},
        {{"-b", "250", "-B", "1"}, "DB-Puffer: 250\nIO-Puffer: 2 * 1024 Bytes\n\n"},
    };
    for (const auto& c : cases) {
        NightDir dir;
        dir.write_outfile("");
        std::vector<std::string> args{"-d", "db/", "-i", "."};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(dir.run(fendlow_program, args).status, 0);
        EXPECT_EQ(dir.log_text(fendlow_program),
                  head("db/", "./outfile.txt") + c.lines + legend + empty_statistics + "\nEndzeit: <time>\n\n")
            << c.options[0];
    }
}

TEST(FendlowLog, EmptyDirectoryPutsEverythingIntoTheCurrentOne)
{
    NightDir dir;
    dir.write_outfile("x\n");
    ASSERT_EQ(dir.run(fendlow_program, {"-d", "", "-i", ""}).status, 0);
    EXPECT_TRUE(file_exists(dir / "fendlow.gdb"));
    // Empty names get no ./ in front: the log says outfile.txt, where -i . gives ./outfile.txt.
    EXPECT_EQ(without_stamps(read_file(dir / "fendlow.log")).substr(0, head("", "outfile.txt").size()),
              head("", "outfile.txt"));
    EXPECT_EQ(read_file(dir / "outfile.txt"), "x\r\n");
}

TEST(FendlowLog, DebugLevelsLikeSigned8BitValues)
{
    // 256 acts as 0 (no debug lines), 257 as 1, -1 logs stores but no lines.
    const struct {
        const char* level;
        bool stores;
        // Lines need a signed level above 1: 257 wraps to 1 and -1 stays negative, so neither
        // prints them, though both are nonzero and log stores.
        bool lines;
    } cases[] = {{"256", false, false}, {"257", true, false}, {"-1", true, false}, {"2", true, true}};
    for (const auto& c : cases) {
        NightDir dir;
        dir.write_outfile("#A1@B\nGde.x\nIm@x\n:t\n");
        ASSERT_EQ(dir.run_night(fendlow_program, {"-x", c.level}).status, 0);
        const std::string log = dir.log(fendlow_program);
        EXPECT_EQ(log.find("Speichere MID m@X MausId A1@B Gruppe DE.X") != std::string::npos, c.stores) << c.level;
        EXPECT_EQ(log.find("<<#A1@B\n") != std::string::npos, c.lines) << c.level;
    }
}

TEST(FendlowLog, ALogThatCannotBeCreatedIsReportedOnTheErrorOutput)
{
    NightDir dir;
    dir.write_outfile("x\n");
    const ProgramResult result = dir.run(fendlow_program, {"-d", "missing", "-i", "."});
    EXPECT_EQ(result.status, 2);
    // The literal is split because f is a hex digit and would otherwise be taken into the \x94
    // escape.
    EXPECT_EQ(result.err, "Das Logfile kann nicht ge\x94" "ffnet werden: No such file or directory\n");
    // The bare LF and the absent backup show that a run without a log stops before it touches the
    // outfile.
    EXPECT_EQ(read_file(dir / "outfile.txt"), "x\n");
    EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
}

}  // namespace
}  // namespace fendlow::test
