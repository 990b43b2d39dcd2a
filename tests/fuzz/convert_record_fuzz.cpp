// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's record rewriting over arbitrary old-layout keys and
// values: a value with a '#' becomes its stamp's 4 bytes and the payload
// behind the '#' byte for byte, one without is dropped; an ID key loses its
// last byte; a CRC key is always 4 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/old_layout.h"
#include "db/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fendlow;
    using namespace fendlow::convert;
    // The old key, then behind a 0xFF byte the old value.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\xff');
    const std::string key = input.substr(0, split);
    const std::string value = split == std::string::npos ? "" : input.substr(split + 1);

    const std::string_view text = up_to_nul(value);
    const auto hash = text.find('#');
    const auto converted = converted_value(value);
    if (hash == std::string_view::npos) {
        if (converted)
            std::abort();
    } else {
        if (!converted || converted->size() != 4 + text.size() - hash - 1 ||
            converted->substr(4) != text.substr(hash + 1) ||
            read_le32(*converted) != old_stamp(text.substr(0, hash)))
            std::abort();
    }
    if (converted_crc_key(key).size() != 4)
        std::abort();
    const std::string_view id_key = converted_id_key(key);
    if (!key.empty() && id_key != std::string_view(key).substr(0, key.size() - 1))
        std::abort();
    return 0;
}
