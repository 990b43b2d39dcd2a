// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganisation period: each database is judged by its own
// DB_LastReorg record; a skipped pass changes nothing and the run goes on.
#include <gtest/gtest.h>

#include "reorgfendlow_fixture.h"

namespace fendlow::test {
namespace {

// One table row gives the options and the age of the ID database's last pass, and states what the
// log must then say. The test writes both databases, runs the program once and expects either two
// skip lines and an unchanged ID database, or the figures and a new stamp. The CRC database is due
// in every row, which shows that a skipped ID pass does not end the run.
struct PeriodCase {
    const char* name;
    std::vector<std::string> options;
    int last_day;              // relative to today
    const char* period_line;   // "Reorgzeitraum" line of the log head
    const char* skip_message;  // the second skip line; nullptr: the pass runs
};

void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.name;
}

class PeriodTest : public ReorgRun, public testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodTest, SkipsADatabaseUntilItsPeriodIsOver)
{
    const PeriodCase& c = GetParam();
    // Read once, as the stamps written and the texts expected all depend on the same day.
    const std::uint32_t day = today();
    // 30 days is past the default limit of 14, so the record is lost whenever the pass runs.
    const std::int64_t old = clock_now() - 30 * one_day;
    // The sum is unsigned, and a negative last_day wraps round to the right result: day 20000 with
    // -2 gives 19998.
    const Records id_before{{version_record_key, version_value(id_db_version)},
                            {last_reorg_record_key, last_reorg_value(static_cast<std::uint32_t>(day + c.last_day))},
                            {"<old@A>", stamped(old)}};
    write_database(db("fendlow.gdb"), id_before);
    // The CRC database was last handled long ago: its pass always runs.
    write_database(db("skellan.gdb"), {{version_record_key, version_value(crc_db_version)},
                                       {last_reorg_record_key, last_reorg_value(day - 40)},
                                       {crc_key_bytes(7), stamped(old)}});

    std::vector<std::string> args{"-d", "db", "-v"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = run(args);
    // At midnight the program may have seen another day than the one the stamps were built on, and
    // one day more or less decides between skipping and running.
    if (today() != day)
        GTEST_SKIP() << "the day changed during the test";

    EXPECT_EQ(result.status, 0);
    // A pass that runs retains the version and DB_LastReorg records and removes the old one, hence
    // (2, 1).
    const std::string id_pass =
        c.skip_message ? std::string("Der Reorgzeitraum ist noch nicht abgelaufen.\n") + c.skip_message
                       : reorg_figures(2, 1);
    EXPECT_EQ(log(), log_head("db/", "14 und 14", c.period_line) + id_pass + crc_caption + reorg_figures(2, 1) + log_end);
    if (c.skip_message) {
        // The old stamp must stay as well. If skipping renewed it, a daily run would put off a
        // weekly pass for ever.
        EXPECT_EQ(read_database(db("fendlow.gdb")), id_before);
    } else {
        const Records id_after{{version_record_key, version_value(id_db_version)}, {last_reorg_record_key, last_reorg_value(day)}};
        EXPECT_EQ(read_database(db("fendlow.gdb")), id_after);
    }
    // A skipped pass still closes its caption.
    EXPECT_EQ(result.out, reorg_banner_text + "\n\nDatenbank Fendlow :  \bFertig!\nDatenbank Skellan:  \bFertig!\n");
}

// Split after \x84 because the c that follows is a hex digit and would be read as part of the
// escape.
const char* tomorrow = "N\x84" "chster Reorg erst morgen, Abbruch.\n";

// The days left are the period plus last_day, and the pass runs at 0 or below: 7 - 2 leaves 5, 7 -
// 7 leaves none, and a stamp 3 days ahead with a daily period leaves 4. One day left is worded as
// tomorrow. -s does not override the period of -S in either order, while of two -S the last one
// counts.
INSTANTIATE_TEST_SUITE_P(
    Table, PeriodTest,
    testing::Values(
        PeriodCase{"DailyOnTheSameDay", {"-s"}, 0, "Reorgzeitraum: jeden Tag\n", tomorrow},
        PeriodCase{"DailyOnTheNextDay", {"-s"}, -1, "Reorgzeitraum: jeden Tag\n", nullptr},
        PeriodCase{"WeeklyAfterTwoDays", {"-S", "7"}, -2, "Reorgzeitraum: alle 7 Tage\n",
                   "N\x84" "chster Reorg erst in 5 Tagen, Abbruch.\n"},
        PeriodCase{"WeeklyAfterSevenDays", {"-S", "7"}, -7, "Reorgzeitraum: alle 7 Tage\n", nullptr},
        PeriodCase{"SmallSBeforeS", {"-s", "-S", "3"}, -2, "Reorgzeitraum: alle 3 Tage\n", tomorrow},
        PeriodCase{"SBeforeSmallS", {"-S", "3", "-s"}, -2, "Reorgzeitraum: alle 3 Tage\n", tomorrow},
        PeriodCase{"SBeforeSmallSOver", {"-S", "3", "-s"}, -3, "Reorgzeitraum: alle 3 Tage\n", nullptr},
        PeriodCase{"LastSWins", {"-S", "9", "-S", "1"}, -1, "Reorgzeitraum: jeden Tag\n", nullptr},
        PeriodCase{"PeriodZero", {"-S", "0"}, 0, "Reorgzeitraum: jeden Tag\n", nullptr},
        PeriodCase{"StampInTheFuture", {"-s"}, 3, "Reorgzeitraum: jeden Tag\n",
                   "N\x84" "chster Reorg erst in 4 Tagen, Abbruch.\n"},
        PeriodCase{"NoCheckWithoutS", {}, 0, "", nullptr}),
    [](const testing::TestParamInfo<PeriodCase>& p) { return std::string(p.param.name); });

// Without a DB_LastReorg record there is no day to count from, so the pass is due. The new stamp
// is not in its figures (1, 0).
TEST_F(ReorgRun, PeriodCheckWithoutAStampRunsAndWritesOne)
{
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
    EXPECT_EQ(run({"-d", "db", "-s"}).status, 0);
    EXPECT_EQ(log(), log_head("db/", "14 und 14", "Reorgzeitraum: jeden Tag\n") + reorg_figures(1, 0) + log_end);
    EXPECT_EQ(read_database(db("fendlow.gdb")).at(last_reorg_record_key), last_reorg_value(today()));
}

}  // namespace
}  // namespace fendlow::test
