// The CRC records of a message and the CRC key of its reference.
#pragma once

namespace fendlow {

struct Run;
struct MessageState;

// The CRC record of the message's Message-ID (CRC database on, no -o).
void record_crc(Run& run);

// Sets the message's CRC key from its reference (CRC database on, no -n).
void reference_crc_key(MessageState& message);

}  // namespace fendlow
