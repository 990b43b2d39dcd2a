// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the CRC database, which the linker and the converter share
// with the gateway of the FidoNet side.
//
// FidoNet names messages by 32-bit serials written in hexadecimal.  An
// article that goes into MausNet gets a record in the CRC database under the
// CRC-32 of its Message-ID's local part (the text before the first '@');
// a reply from FidoNet names its parent by that number as a hex serial in
// its reference's local part.  The serial stands in front of a '%', or
// behind the second '_' of "MSGID_...", or makes up the whole local part.
// A Message-ID that itself holds a serial came from FidoNet and gets no
// record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fendlow {

// The standard reflected CRC-32 (polynomial 0xEDB88320, as zlib computes it).
std::uint32_t crc32(std::string_view bytes);

// The number of a hex serial: a lower-case first digit other than 0, at
// most 8 hexadecimal digits of either case; 0 for any other text.
std::uint32_t hex_serial(std::string_view text);

// The checksum a Message-ID gets its CRC record under; none without '@' or
// with a serial in its local part.
std::optional<std::uint32_t> message_id_crc(std::string_view message_id);

// The serial of a reference that may name a FidoNet message; 0 for none.
std::uint32_t reference_serial(std::string_view reference);

}  // namespace fendlow
