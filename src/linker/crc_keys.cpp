#include "linker/crc_keys.h"

#include "linker/run.h"

namespace fendlow {

void record_crc(Run&) {}

void reference_crc_key(MessageState& message)
{
    message.crc_key = 0;
}

}  // namespace fendlow
