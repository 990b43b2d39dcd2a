// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/period.h"

#include <string>

#include "common/numbers.h"
#include "common/runlog.h"
#include "db/records.h"

namespace fendlow::reorg {

namespace {

// Two's complement sum and difference of 32-bit day numbers.
std::int32_t wrapped(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

}  // namespace

// With last day 20000 and period 14 the pass is due on day 20014: day 20010 gives 4, day 20014 and
// later give 0.
std::int32_t days_until_next_pass(std::string_view last_reorg_value, std::uint32_t today,
                                  std::int32_t period_days)
{
    // The copy supplies the terminating 0 byte that parse_number's C string needs and a view need
    // not have.
    const std::string last_text(value_text(last_reorg_value));
    const std::int32_t last_day = parse_number(last_text.c_str());
    // Added as unsigned numbers, because overflow of a signed sum is undefined.
    const std::int32_t due =
        wrapped(static_cast<std::uint32_t>(last_day) + static_cast<std::uint32_t>(period_days));
    const std::int32_t now = wrapped(today);
    if (now >= due)
        return 0;
    return wrapped(static_cast<std::uint32_t>(due) - static_cast<std::uint32_t>(now));
}

void log_period_not_over(std::int32_t days_left)
{
    // The literals below are split after \x84 because the following c is a hexadecimal digit and
    // would be read as part of the escape.
    log_printf("Der Reorgzeitraum ist noch nicht abgelaufen.\n");
    if (days_left == 1)
        log_printf("N\x84" "chster Reorg erst morgen, Abbruch.\n");
    else
        log_printf("N\x84" "chster Reorg erst in %i Tagen, Abbruch.\n", static_cast<int>(days_left));
}

}  // namespace fendlow::reorg
