// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/cutoff.h"

#include <algorithm>

#include "db/records.h"

namespace fendlow::reorg {

// Turns clock and retention into a cut-off, tests record stamps against it and numbers the days
// for DB_LastReorg.
std::uint32_t cutoff_for(std::time_t now, int retention_days)
{
    const std::int64_t cutoff =
        static_cast<std::int64_t>(now) - static_cast<std::int64_t>(retention_days) * seconds_per_day;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(cutoff, 0, never_expires));
}

bool is_expired(std::string_view value, std::uint32_t cutoff)
{
    // The size test must come first, as four bytes are read. A stamp equal to the cut-off stays,
    // so one of never_expires outlasts even the highest cut-off.
    return value.size() >= 4 && read_le32(value) < cutoff;
}

std::uint32_t day_number(std::time_t now)
{
    return now < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) / seconds_per_day);
}

}  // namespace fendlow::reorg
