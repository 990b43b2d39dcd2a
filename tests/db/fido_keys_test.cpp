// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/fido_keys.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

namespace fendlow {
namespace {

std::uint32_t zlib_crc(const std::string& text)
{
    // With a null buffer zlib returns its start value. The leading :: picks zlib's function over
    // the one under test.
    const auto start = ::crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(
        ::crc32(start, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// 1024 bytes, in which each byte value comes four times, so that no table entry for a byte stays
// untested.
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
    // The explicit length keeps the NUL and the byte behind it in the text.
    const std::string texts[] = {
        "", "a", "abc", "<1994Sep29.101512.4711", "MSGID_x_zz", "The quick brown fox jumps over the lazy dog",
        std::string("\x8E\x99\x9A\x00\xFF", 5), all_bytes(),
    };
    for (const auto& text : texts)
        EXPECT_EQ(crc32(text), zlib_crc(text)) << "text of " << text.size() << " bytes";
}

// 0xCBF43926 is the published check value of CRC-32 for these nine digits, so this test does not
// depend on zlib.
TEST(Crc32, CheckValue)
{
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
}

// 0 means that the text is no serial. A leading zero, a capital letter in front, a ninth digit or
// any other character, even a blank at the end, leads to it.
TEST(HexSerial, ReadsOnlyFidoSerials)
{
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

// A '%' cuts the local part before it is judged. 0a2b is no serial because of its leading zero and
// therefore gets a CRC key.
TEST(MessageIdCrc, LocalPartRules)
{
    const struct {
        const char* message_id;
        std::optional<std::string> summed;  // the text whose CRC is the key; none: no key
    } cases[] = {
        {"parent.1@uni.example", "parent.1"},
        {"<1994Sep29.101512.4711@uni-kiel.example>", "<1994Sep29.101512.4711"},
        {"MSGID_x_zz@fido.example", "MSGID_x_zz"},
        {"MSGID_1f@fido.example", "MSGID_1f"},
        {"MSGID_x_y_1f@fido.example", "MSGID_x_y_1f"},  // the text behind the first '_' is y_1f
        {"xyz%def@fido.example", "xyz"},
        {"MSGID_x_1f%zz@fido.example", "MSGID_x_1f"},
        {"0a2b@fido.example", "0a2b"},
        {"a@b@c", std::nullopt},
        {"1a2b3c4d@fido.example", std::nullopt},
        {"MSGID_x_1f@fido.example", std::nullopt},
        {"1f%def@fido.example", std::nullopt},
        {"abc%def@fido.example", std::nullopt},  // abc is a serial
        {"parent.1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = message_id_crc(c.message_id);
        if (c.summed) {
            // ASSERT leaves the test here, since reading an empty optional below would be
            // undefined.
            ASSERT_TRUE(got.has_value()) << c.message_id;
            EXPECT_EQ(*got, crc32(*c.summed)) << c.message_id;
        } else {
            EXPECT_FALSE(got.has_value()) << c.message_id;
        }
    }
}

// For MSGID_x_1f only the text behind the second '_' is the serial, 0x1F. A leading '<' or a
// missing '@' gives 0.
TEST(ReferenceSerial, LocalPartRules)
{
    const struct {
        const char* reference;
        std::uint32_t key;
    } cases[] = {
        {"1a2b3c4d@fido.example", 0x1A2B3C4Du},
        {"1f%def@fido.example", 0x1Fu},
        {"MSGID_x_1f@fido.example", 0x1Fu},
        {"MSGID_x_zz@fido.example", 0u},
        {"xyz%def@fido.example", 0u},
        {"1a2b3c4d", 0u},  // no '@'
        {"<1a2b3c4d@fido.example>", 0u},
        {"A2B@fido.example", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reference_serial(c.reference), c.key) << c.reference;
}

}  // namespace
}  // namespace fendlow
