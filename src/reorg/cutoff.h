// SPDX-License-Identifier: GPL-3.0-or-later
// Which records a pass removes: those stamped before the cut-off.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace fendlow::reorg {

// now minus the retention in seconds, held within 0 to 0xFFFFFFFF: a
// retention longer than the time since 1970 gives 0 (nothing expires), a
// negative one a cut-off after now.  No 32-bit wrap-around.
std::uint32_t cutoff_for(std::time_t now, int retention_days);

// A record expires when its stamp (value bytes 0 to 3, unsigned) is below
// the cut-off.  A value shorter than 4 bytes has no stamp and stays.
bool is_expired(std::string_view value, std::uint32_t cutoff);

// Whole days since 1970-01-01 00:00 UTC.
std::uint32_t day_number(std::time_t now);

}  // namespace fendlow::reorg
