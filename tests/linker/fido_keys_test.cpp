// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/fido_keys.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace fendlow {
namespace {

// Checks crc32 against zlib and a known value, and hex_serial against a table. The leading ::
// picks zlib's function, since plain crc32 means the one in fendlow here.
std::uint32_t zlib_crc(const std::string& text)
{
    const auto start = ::crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(
        ::crc32(start, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// Gives 1024 bytes, each byte value four times, so 0 bytes and values above 127 are covered.
std::string all_bytes()
{
    std::string text;
    for (int round = 0; round < 4; ++round)
        for (int c = 0; c < 256; ++c)
            text.push_back(static_cast<char>(c));
    return text;
}

TEST(Crc32, MatchesZlib)
{
    // The length of 5 is needed because the text holds a 0 byte, where a plain literal would end.
    const std::string texts[] = {
        "", "a", "abc", "<1994Sep29.101512.4711", "MSGID_x_zz", "The quick brown fox jumps over the lazy dog",
        std::string("\x8E\x99\x9A\x00\xFF", 5), all_bytes(),
    };
    for (const auto& text : texts)
        EXPECT_EQ(crc32(text), zlib_crc(text)) << "text of " << text.size() << " bytes";
}

TEST(Crc32, CheckValue)
{
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

TEST(HexSerial, ReadsOnlyFidoSerials)
{
    // 0 stands for "no serial". The first character must be 1 to 9 or a lower-case a to f, later
    // letters may have either case, and 8 digits are the most: 1A2B is read, A2B and 0a2b are not.
    const struct {
        const char* text;
        std::uint32_t serial;
    } cases[] = {
        {"1a2b3c4d", 0x1A2B3C4Du}, {"ffffffff", 0xFFFFFFFFu}, {"1", 1u},          {"f", 15u},
        {"aBcD", 0xABCDu},         {"1A2B", 0x1A2Bu},         {"0a2b", 0u},       {"A2B", 0u},
        {"123456789", 0u},         {"12g4", 0u},              {"", 0u},           {"1a2b ", 0u},
        {"<1a2b", 0u},             {"1a2b-", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_serial(c.text), c.serial) << c.text;
}

}  // namespace
}  // namespace fendlow
