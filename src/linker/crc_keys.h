// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC records of a message and the CRC key of its reference.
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

struct Run;
struct MessageState;

// The checksum a Message-ID gets its CRC record under; none without '@' or
// with a serial in its local part.
std::optional<std::uint32_t> message_id_crc(std::string_view message_id);

// The serial of a reference that may name a FidoNet message; 0 for none.
std::uint32_t reference_serial(std::string_view reference);

// The CRC record of the message's Message-ID (CRC database on, no -o).
void record_crc(Run& run);

// Sets the message's CRC key from its reference (CRC database on, no -n).
void reference_crc_key(MessageState& message);

}  // namespace fendlow
