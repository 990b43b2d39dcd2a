// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/period.h"

#include <gtest/gtest.h>

#include "db/records.h"
#include "support/captured_log.h"

namespace fendlow::reorg {
namespace {

// Checks the days left until the next pass against a table in which each row runs as its own test,
// then the log text for a period still running.
constexpr std::uint32_t day_d = 20'000;

struct PeriodCase {
    // Becomes part of the test's name, so it must be unique and free of spaces and punctuation.
    const char* name;
    std::string last_reorg;  // the record's value
    std::uint32_t today;
    int period;
    int days_left;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PeriodCase.
void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.name;
}

class Period : public testing::TestWithParam<PeriodCase> {};

TEST_P(Period, CountsDaysFromTheLastReorg)
{
    const PeriodCase& c = GetParam();
    EXPECT_EQ(days_until_next_pass(c.last_reorg, c.today, c.period), c.days_left);
}

// Days left are the last day plus the period minus today: 20000 + 7 - 20002 gives 5. A negative
// result is expected as 0, as in NegativePeriod, where 20000 - 3 - 19999 is -2.
INSTANTIATE_TEST_SUITE_P(
    Table, Period,
    testing::Values(PeriodCase{"SameDay", last_reorg_value(day_d), day_d, 1, 1},
                    PeriodCase{"NextDay", last_reorg_value(day_d), day_d + 1, 1, 0},
                    PeriodCase{"WeekAfterTwoDays", last_reorg_value(day_d), day_d + 2, 7, 5},
                    PeriodCase{"WeekAfterSevenDays", last_reorg_value(day_d), day_d + 7, 7, 0},
                    PeriodCase{"PeriodZero", last_reorg_value(day_d), day_d, 0, 0},
                    PeriodCase{"NegativePeriod", last_reorg_value(day_d), day_d - 1, -3, 0},
                    PeriodCase{"StampInTheFuture", last_reorg_value(day_d + 10), day_d, 1, 11},
                    PeriodCase{"NoDigits", make_value(never_expires, "x9"), day_d, 1, 0},
                    PeriodCase{"TooShort", std::string("\xff\xff", 2), day_d, 1, 0},
                    // the sum wraps in 32 bits, as the stored numbers always have
                    PeriodCase{"HugeLastDay", make_value(never_expires, "2147483647"), day_d, 1, 0}),
    [](const testing::TestParamInfo<PeriodCase>& p) { return std::string(p.param.name); });

TEST(Period, LogsTomorrowOrTheDaysLeft)
{
    test::CapturedLog log;
    log_period_not_over(1);
    log_period_not_over(5);
    // The literal is split after \x84 because the hex escape would otherwise take the following c
    // as another digit.
    EXPECT_EQ(log.text(),
              "Der Reorgzeitraum ist noch nicht abgelaufen.\n"
              "N\x84" "chster Reorg erst morgen, Abbruch.\n"
              "Der Reorgzeitraum ist noch nicht abgelaufen.\n"
              "N\x84" "chster Reorg erst in 5 Tagen, Abbruch.\n");
}

}  // namespace
}  // namespace fendlow::reorg
