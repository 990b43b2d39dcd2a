// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC records of a message and the CRC key of its reference, by the key
// rules of the CRC database (db/fido_keys.h).
#pragma once

namespace fendlow::linker {

struct Run;
struct MessageState;

// The CRC record of the message's Message-ID (CRC database on, no -o).
void record_crc(Run& run);

// Sets the message's CRC key from its reference (CRC database on, no -n).
void reference_crc_key(MessageState& message);

}  // namespace fendlow::linker
