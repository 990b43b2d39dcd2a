// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganisation period: a database is handled again only when the
// period has passed since the day its DB_LastReorg record names.
#pragma once

#include <cstdint>
#include <string_view>

namespace fendlow::reorg {

// Days until the next pass may run, 0 when it may run today.  The last day
// is the decimal number behind the record's 4 stamp bytes (read like an
// option's number); the test is today >= last day + period in signed 32-bit
// arithmetic, wrapping as the stored day numbers always have.
std::int32_t days_until_next_pass(std::string_view last_reorg_value, std::uint32_t today,
                                  std::int32_t period_days);

// The two log lines of a pass that the period test skips.
void log_period_not_over(std::int32_t days_left);

}  // namespace fendlow::reorg
