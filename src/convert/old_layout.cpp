// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/old_layout.h"

#include "db/records.h"
#include "db/fido_keys.h"

namespace fendlow::convert {

namespace {

// Translates single keys and values of the older text layout without touching a database. A value
// is cut at its first 0 byte and split at the first '#'; old_stamp reads the left part, and
// make_value joins the number with the right part.
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string_view up_to_nul(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

std::uint32_t old_stamp(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';

    constexpr std::uint64_t largest = 0xFFFFFFFFu;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10u + static_cast<std::uint64_t>(text[at] - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot overflow.
        if (value > largest)
            return never_expires;  // saturated; the rest of the digits changes nothing
    }
    const auto number = static_cast<std::uint32_t>(value);
    // Unsigned subtraction wraps: "-5" gives 4294967291.
    return negative ? 0u - number : number;
}

std::optional<std::string> converted_value(std::string_view old_value)
{
    const std::string_view text = up_to_nul(old_value);
    const auto hash = text.find('#');
    if (hash == std::string_view::npos)
        return std::nullopt;
    // Only the first '#' separates: "12#a#b" gives the stamp 12 and the text "a#b".
    return make_value(old_stamp(text.substr(0, hash)), text.substr(hash + 1));
}

std::string_view converted_id_key(std::string_view old_key)
{
    // For an empty key size() - 1 would wrap around, so it is returned as it is.
    return old_key.empty() ? old_key : old_key.substr(0, old_key.size() - 1);
}

std::string converted_crc_key(std::string_view old_key)
{
    return crc_key_bytes(hex_serial(up_to_nul(old_key)));
}

}  // namespace fendlow::convert
