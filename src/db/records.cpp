// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/records.h"

#include "common/numbers.h"

namespace fendlow {

// Turns stamps, texts and day numbers into the bytes of a database record and back. append_le32
// puts out the low byte first whatever the machine's own order, make_value sets such a stamp
// before the text, and read_le32 and value_text take the two apart again.
void append_le32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>(value & 0xFFu));
        value >>= 8;
    }
}

std::string le32_bytes(std::uint32_t value)
{
    std::string out;
    append_le32(out, value);
    return out;
}

std::uint32_t read_le32(std::string_view bytes)
{
    if (bytes.size() < 4)
        return 0;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

std::string make_value(std::uint32_t stamp, std::string_view id_text)
{
    std::string value;
    value.reserve(4 + id_text.size());
    append_le32(value, stamp);
    value.append(id_text);
    return value;
}

std::string_view value_text(std::string_view value)
{
    // Exactly 4 bytes are a bare stamp without text. The view returned points into the caller's
    // bytes and is valid only as long as they are.
    if (value.size() <= 4)
        return {};
    std::string_view text = value.substr(4);
    return text.substr(0, text.find('\0'));
}

std::string version_value(std::string_view version)
{
    return make_value(never_expires, version);
}

std::uint32_t day_number(std::time_t time)
{
    // Second 86399 is still day 0, second 86400 begins day 1; a time before 1970 counts as day 0.
    return time < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) / seconds_per_day);
}

std::string last_reorg_value(std::uint32_t day)
{
    return make_value(never_expires, std::to_string(day));
}

std::int32_t last_reorg_day(std::string_view value)
{
    // The view has no terminating 0 byte of its own, so parse_number gets a copy.
    const std::string text(value_text(value));
    return parse_number(text.c_str());
}

bool is_reserved_key(std::string_view key)
{
    return key == version_key || key == last_reorg_key;
}

}  // namespace fendlow
