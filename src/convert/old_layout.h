// SPDX-License-Identifier: GPL-3.0-or-later
// The older record layout and how one of its records becomes a record of
// the current layout.
//
// In the older layout every key and value is text: keys end in a 0 byte, a
// CRC key is the serial in lower-case hexadecimal, and a value is the time
// stamp in decimal digits, a '#', then the ID text.  A value is read up to
// its first 0 byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/records.h"

namespace fendlow::convert {

// The reorganisation record of the older layout: the word and its 0 byte
// (its version record is in db/records.h).
inline constexpr std::string_view old_last_reorg_key{"DB_LastReorg\0", 13};

// A text up to its first 0 byte.
std::string_view up_to_nul(std::string_view bytes);

// The stamp text in front of the '#': leading white space, one '+' or '-',
// decimal digits up to the first other character.  No digits give 0; a
// number above 4294967295 gives 4294967295 whatever its sign; a '-' in
// front of a smaller number gives its two's complement in 32 bits.
std::uint32_t old_stamp(std::string_view text);

// The current value of an old one: the stamp as 4 bytes little-endian,
// then everything behind the first '#'.  nullopt for a value without '#'
// (such a record is dropped).
std::optional<std::string> converted_value(std::string_view old_value);

// The current key of an ID database record: the old key without its last
// byte, the 0 byte that ended it.
std::string_view converted_id_key(std::string_view old_key);

// The current key of a CRC database record: the serial that the old key's
// text gives, as 4 bytes little-endian; four zero bytes for a text that is
// no hex serial.
std::string converted_crc_key(std::string_view old_key);

}  // namespace fendlow::convert
