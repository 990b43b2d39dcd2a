// SPDX-License-Identifier: GPL-3.0-or-later
// The command line, the log head, the screen and the trace.
#include <gtest/gtest.h>

#include <filesystem>

#include "reorgfendlow_fixture.h"

namespace fendlow::test {
namespace {

// Runs the reorgfendlow program as a child process on small databases and compares its exit
// status, both output streams and its log with the expected text. Each test writes its databases
// first, runs the program, then reads back what it left. The Usage table holds command lines that
// must be refused before anything is touched; the LogHead table holds accepted ones, whose
// settings show up in the log. The remaining tests use the plain fixture for the directory, the
// old log, the screen and the trace. Umlauts are expected as single bytes, such as \x94 in
// "L\x94schen".
const std::string usage_tail =
    " -d <p> [-t <d>] [-f <d>] [-r] [-s] [-S <d>] [-x <n>] [-v]\n"
    "\t-d <p>  Datenbankpfad\n"
    "\t-t <d>  Verfallsdatum der ID-Datenbank (default 14 Tage)\n"
    "\t-f <d>  Verfallsdatum der CRC-Datenbank (default 14 Tage)\n"
    "\t-r      Reorganisiere Datenbanken\n"
    "\t-s      L\x94schen/Reorganisieren nur einmal t\x84glich\n"
    "\t-S <d>  L\x94schen/Reorganisieren nur alle <d> Tage\n"
    "\t-x <n>  Setze den Debuglevel auf <n>\n"
    "\t-v      Bildschirmausgaben\n";

// One refused command line; args are the words after the program's name. An empty complaint also
// demands that the error output stays empty.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;  // the scanner's message behind the program's name; "" for none
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the same namespace
// as the struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter is mixed in here and not in ReorgRun, because the TEST_F tests below use ReorgRun
// without one.
class Usage : public ReorgRun, public testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, PrintsTheUsageAndLeavesTheLogAlone)
{
    // The record stamped 1 is far past the default 14 days, so a run that got as far as deleting
    // would remove it. The count of 2 at the end shows that none did.
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}, {"<old@A>", stamped(1)}});
    write_file(db("rfendlow.log"), "last run\n");

    const auto result = run(GetParam().args);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, reorg_banner_text + "\nUsage: " + REORGFENDLOW_BIN + usage_tail);
    EXPECT_EQ(result.err, *GetParam().complaint == '\0' ? "" : REORGFENDLOW_BIN + GetParam().complaint);
    // An accepted run replaces the log, so the old text survives only if the command line is
    // refused before the log is opened.
    EXPECT_EQ(read_file(db("rfendlow.log")), "last run\n");
    EXPECT_EQ(read_database(db("fendlow.gdb")).size(), 2u);
}

// Option scanning stops at the first spare word: in "-d db one -v" the "-v" is no option but the
// second spare word, and two are refused where one is ignored. 2147483648 is one more than the
// largest 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, Usage,
    testing::Values(UsageCase{"NoArguments", {}, ""}, UsageCase{"NoDirectory", {"-t", "5", "-v"}, ""},
                    UsageCase{"TwoSpareWords", {"-d", "db", "one", "-v"}, ""},
                    UsageCase{"IllegalOption", {"-d", "db", "-q"}, ": illegal option -- q\n"},
                    UsageCase{"JoinedArgument", {"-ddb"},
                              ": option must be followed by white space -- d\n"},
                    UsageCase{"ClusteredArgument", {"-vd", "db"},
                              ": option must not be clustered -- d\n"},
                    UsageCase{"MissingArgument", {"-d", "db", "-t"},
                              ": option requires an argument -- t\n"},
                    // A retention that is not a whole number of days would
                    // once have been read as 0 (or fewer) days and deleted
                    // every record.
                    UsageCase{"RetentionInWords", {"-d", "db", "-t", "two"},
                              ": -t erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"two\"\n"},
                    UsageCase{"NegativeRetention", {"-d", "db", "-t", "-5"},
                              ": -t erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"-5\"\n"},
                    UsageCase{"EmptyRetention", {"-d", "db", "-f", ""},
                              ": -f erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"\"\n"},
                    UsageCase{"RetentionWithBlank", {"-d", "db", "-f", " 3"},
                              ": -f erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \" 3\"\n"},
                    UsageCase{"RetentionWithSign", {"-t", "+3", "-d", "db"},
                              ": -t erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"+3\"\n"},
                    UsageCase{"RetentionWithUnit", {"-d", "db", "-t", "3d"},
                              ": -t erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"3d\"\n"},
                    UsageCase{"RetentionBeyondInt", {"-d", "db", "-f", "2147483648"},
                              ": -f erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"2147483648\"\n"}),
    [](const testing::TestParamInfo<UsageCase>& p) { return std::string(p.param.name); });

// One accepted command line and the two places where it shows in the log head. The limits are the
// days of -t, then those of -f; period_line stays empty unless -s or -S is given.
struct HeadCase {
    const char* name;
    std::vector<std::string> options;
    const char* limits;
    const char* period_line;
};

void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogHead : public ReorgRun, public testing::WithParamInterface<HeadCase> {};

TEST_P(LogHead, ShowsTheLimitsAndThePeriod)
{
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
    std::vector<std::string> args{"-d", "db"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    EXPECT_EQ(run(args).status, 0);
    // The version record is the only one in the database and counts as kept, hence the figures 1
    // and 0.
    EXPECT_EQ(log(), log_head("db/", GetParam().limits, GetParam().period_line) + reorg_figures(1, 0) + log_end);
}

// Leading zeros are read as decimal, and 0 is the smallest retention allowed. A period below 1 is
// taken as daily, unlike a negative retention, which is refused. After "--" the "-r" is just one
// spare word, so it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, LogHead,
    testing::Values(HeadCase{"Defaults", {}, "14 und 14", ""},
                    HeadCase{"BothRetentions", {"-t", "30", "-f", "7"}, "30 und 7", ""},
                    HeadCase{"LeadingZerosAndZero", {"-t", "007", "-f", "0"}, "7 und 0", ""},
                    HeadCase{"Daily", {"-s"}, "14 und 14", "Reorgzeitraum: jeden Tag\n"},
                    HeadCase{"PeriodOne", {"-S", "1"}, "14 und 14", "Reorgzeitraum: jeden Tag\n"},
                    HeadCase{"PeriodNegative", {"-S", "-4"}, "14 und 14", "Reorgzeitraum: jeden Tag\n"},
                    HeadCase{"Weekly", {"-S", "7"}, "14 und 14", "Reorgzeitraum: alle 7 Tage\n"},
                    HeadCase{"OneSpareWordIsIgnored", {"spare"}, "14 und 14", ""},
                    HeadCase{"DoubleMinusEndsTheOptions", {"--", "-r"}, "14 und 14", ""}),
    [](const testing::TestParamInfo<HeadCase>& p) { return std::string(p.param.name); });

TEST_F(ReorgRun, DirectoryGetsItsSeparatorAndMayBeLong)
{
    // The directory has 3 + 120 + 1 + 120 = 244 characters, and with "/rfendlow.log" the path
    // reaches 257, while each single name stays short enough for the file system.
    const std::string deep = "db/" + std::string(120, 'a') + "/" + std::string(120, 'b');
    std::filesystem::create_directories(dir / deep);
    for (const std::string& given : {deep, deep + "/"}) {
        // Written anew for each spelling, so that both runs start from the same single record. The
        // expected head has exactly one slash at the end either way.
        write_database(dir / (deep + "/fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
        EXPECT_EQ(run({"-d", given}).status, 0);
        EXPECT_EQ(without_stamps(read_file(dir / (deep + "/rfendlow.log"))),
                  log_head(deep + "/") + reorg_figures(1, 0) + log_end);
    }
}

TEST_F(ReorgRun, EmptyDirectoryIsTheWorkingDirectory)
{
    // An empty path must get no separator: "/" in front of the names would lead to the root
    // directory.
    write_database(dir / "fendlow.gdb", {{version_record_key, version_value(id_db_version)}});
    EXPECT_EQ(run({"-d", ""}).status, 0);
    EXPECT_EQ(without_stamps(read_file(dir / "rfendlow.log")), log_head("") + reorg_figures(1, 0) + log_end);
}

TEST_F(ReorgRun, LogOfTheLastRunIsReplaced)
{
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
    // The old log is long, so that writing over its beginning without cutting it off would leave
    // some of the x bytes behind, and appending would show as well.
    write_file(db("rfendlow.log"), std::string(5000, 'x'));
    EXPECT_EQ(run({"-d", "db"}).status, 0);
    EXPECT_EQ(log(), log_head() + reorg_figures(1, 0) + log_end);
}

TEST_F(ReorgRun, LogThatCannotBeCreatedIsReportedOnTheErrorOutput)
{
    // Even with -v the screen stays empty, so the log has to be opened before the banner is
    // printed.
    const auto result = run({"-d", "missing", "-v"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The literal is split because "f" is a hex digit and would otherwise be read as part of the
    // \x94 escape.
    EXPECT_EQ(result.err, "Das Logfile kann nicht ge\x94" "ffnet werden: No such file or directory\n");
}

// The scan spinner turns every 64 keys (130: | /), the deletion spinner
// every 16 lines the other way (60: \ - /); the backspace before "Fertig!" takes the last character.
TEST_F(ReorgRun, ScreenShowsCaptionsSpinnersAndClosingWords)
{
    Records records{{version_record_key, version_value(id_db_version)}};  // 1 + 69 + 60 = 130 keys
    // These are stamped with the current time and so are kept; the 60 below are stamped 1 and are
    // deleted.
    for (int i = 0; i < 69; ++i)
        records["<new" + std::to_string(i) + "@A>"] = stamped(clock_now());
    for (int i = 0; i < 60; ++i)
        records["<old" + std::to_string(i) + "@A>"] = stamped(1);
    write_database(db("fendlow.gdb"), records);

    const auto result = run({"-v", "-d", "db"});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, reorg_banner_text + "\n\nDatenbank Fendlow :  \b|\b/\b\\\b-\b/\bFertig!\n");
    // The 70 kept records are the 69 new ones and the version record.
    EXPECT_EQ(log(), log_head() + reorg_figures(70, 60) + log_end);

    // With -r there is no deletion list and no second spinner.
    records.erase(last_reorg_record_key);
    // The run before deleted 60 records, so the full set is written again; the scan then meets 130
    // keys and turns twice as before.
    write_database(db("fendlow.gdb"), records);
    EXPECT_EQ(run({"-v", "-r", "-d", "db"}).out, reorg_banner_text + "\n\nDatenbank Fendlow :  \b|\b/\bFertig!\n");
}

TEST_F(ReorgRun, NothingReachesTheScreenWithoutV)
{
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
    // With both databases present, the silence is checked for each of them.
    write_database(db("skellan.gdb"), {{version_record_key, version_value(crc_db_version)}});
    const auto result = run({"-d", "db"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// At debug level 2 every record read is traced: key, blank, the value's
// bytes from its stamp on, each up to its first 0 byte.
TEST_F(ReorgRun, DebugLevelTwoTracesEveryRecord)
{
    // The stamp is stored lowest byte first. 0x7F7E7D7C gives 7c 7d 7e 7f with no 0 byte, so the
    // trace runs on into "A1@B"; 0x00000100 begins with a 0 byte, so nothing follows the blank.
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)},
                                       {"<k@H>", make_value(0x7F7E7D7Cu, "A1@B")},
                                       {"<z@H>", make_value(0x00000100u, "A2@B")}});
    for (const char* level : {"2", "1"}) {
        EXPECT_EQ(run({"-d", "db", "-x", level}).status, 0);
        const std::string text = log();
        const bool traced = std::string(level) == "2";
        // At level 1 the same searches must find nothing. The literals are split after \x7f and
        // \xff because the "A" and "1" behind them are hex digits too.
        EXPECT_EQ(text.find("\n<k@H> \x7c\x7d\x7e\x7f" "A1@B\n") != std::string::npos, traced) << text;
        EXPECT_EQ(text.find("\n<z@H> \n") != std::string::npos, traced) << text;
        EXPECT_EQ(text.find("\nDB_Version \xff\xff\xff\xff" "150\n") != std::string::npos, traced) << text;
    }
}

}  // namespace
}  // namespace fendlow::test
