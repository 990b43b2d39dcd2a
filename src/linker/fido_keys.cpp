/*
 * Both functions ignore their text and return 0 for every input.
 */
#include "linker/fido_keys.h"

namespace fendlow {

std::uint32_t crc32(std::string_view)
{
    return 0;
}

std::uint32_t hex_serial(std::string_view)
{
    return 0;
}

}  // namespace fendlow
