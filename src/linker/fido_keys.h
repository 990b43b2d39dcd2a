// SPDX-License-Identifier: GPL-3.0-or-later
// The numbers of the FidoNet side: the CRC-32 of a Message-ID's local part
// and the hexadecimal serials that FidoNet names its messages by.
#pragma once

#include <cstdint>
#include <string_view>

namespace fendlow {

// The standard reflected CRC-32 (polynomial 0xEDB88320, as zlib computes it).
std::uint32_t crc32(std::string_view bytes);

// The number of a hex serial: a lower-case first digit other than 0, at
// most 8 hexadecimal digits of either case; 0 for any other text.
std::uint32_t hex_serial(std::string_view text);

}  // namespace fendlow
