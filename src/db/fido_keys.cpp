// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/fido_keys.h"

#include <array>

namespace fendlow {

namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

// The value of a hexadecimal digit of either case, or -1.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::string_view msgid_prefix = "MSGID_";

std::optional<std::string_view> local_part(std::string_view id)
{
    const auto at = id.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    return id.substr(0, at);
}

// The text that a local part's checksum is taken of: all in front of its
// first '%', else all of it.
std::string_view checked_text(std::string_view local)
{
    return local.substr(0, local.find('%'));
}

// Where a local part may hold a FidoNet serial.
std::string_view serial_text(std::string_view local)
{
    if (local.find('%') != std::string_view::npos)
        return checked_text(local);
    if (local.starts_with(msgid_prefix)) {
        const auto underscore = local.find('_', msgid_prefix.size());
        if (underscore != std::string_view::npos)
            return local.substr(underscore + 1);
    }
    return local;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = crc_table[(c ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t hex_serial(std::string_view text)
{
    // FidoNet writes a serial without leading zeros and begins it in lower case.
    constexpr std::string_view first_digits = "123456789abcdef";
    if (text.empty() || text.size() > 8 || first_digits.find(text.front()) == std::string_view::npos)
        return 0;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hex_digit(c);
        if (digit < 0)
            return 0;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::uint32_t> message_id_crc(std::string_view message_id)
{
    const auto local = local_part(message_id);
    if (!local || hex_serial(serial_text(*local)) != 0)
        return std::nullopt;
    return crc32(checked_text(*local));
}

std::uint32_t reference_serial(std::string_view reference)
{
    const auto local = local_part(reference);
    return local ? hex_serial(serial_text(*local)) : 0;
}

}  // namespace fendlow
