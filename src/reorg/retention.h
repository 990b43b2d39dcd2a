// SPDX-License-Identifier: GPL-3.0-or-later
// The retentions of -t and -f.  A number that is no number must not be read
// as 0 days, which would delete every record of the database.
#pragma once

#include <optional>

namespace fendlow::reorg {

// A whole number of days, 0 or more, written in decimal digits only: no
// blanks, no sign, nothing behind it, at least one digit, at most the
// largest int.  nullopt for every other text.
std::optional<int> parse_retention(const char* text);

}  // namespace fendlow::reorg
