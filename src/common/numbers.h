// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers of the command line and of stored texts, read like atoi().
#pragma once

#include <cstdint>

namespace fendlow {

// Leading white space, an optional sign, decimal digits up to the first
// other character; 0 for a text without digits; no range test.  A value
// beyond 32 bits wraps as a conversion to a 32-bit int would.
std::int32_t parse_number(const char* text);

}  // namespace fendlow
