// SPDX-License-Identifier: GPL-3.0-or-later
// The record layout of both databases, shared by the three programs.
//
// Every value starts with a time stamp: 4 bytes, unsigned, little-endian,
// seconds since 1970-01-01 00:00 UTC; all bits set means "never expires".
// Behind it stands the ID text, a Maus ID or the crosspost form
// "#default#GROUP#id#GROUP#id...".  Keys and values carry no 0 byte.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace fendlow {

inline constexpr std::uint32_t never_expires = 0xFFFFFFFFu;
inline constexpr std::uint32_t seconds_per_day = 86400u;

inline constexpr std::string_view version_key = "DB_Version";
inline constexpr std::string_view last_reorg_key = "DB_LastReorg";
inline constexpr std::string_view id_db_version = "150";
inline constexpr std::string_view crc_db_version = "151";

// The version record of the older record layout: the word and its 0 byte
// as key, a text ending in '#' and one of the two older versions as value.
inline constexpr std::string_view old_version_key{"DB_Version\0", 11};
inline constexpr std::string_view old_versions[] = {"100", "101"};

inline constexpr std::string_view id_db_name = "fendlow.gdb";
inline constexpr std::string_view crc_db_name = "skellan.gdb";

// Bounds of a record as the linker reads it back.
inline constexpr std::size_t max_key_size = 255;
inline constexpr std::size_t max_value_size = 4095;
inline constexpr std::size_t max_id_text_size = max_value_size - 4;

// 4 bytes little-endian.
std::string le32_bytes(std::uint32_t value);
void append_le32(std::string& out, std::uint32_t value);
// The first 4 bytes as little-endian number; 0 when fewer are given.
std::uint32_t read_le32(std::string_view bytes);

// Stamp followed by the ID text.
std::string make_value(std::uint32_t stamp, std::string_view id_text);
// The stamp of a value (0 for a value shorter than 4 bytes).
inline std::uint32_t value_stamp(std::string_view value) { return read_le32(value); }
// The ID text of a value: from byte 4 up to its end or its first 0 byte.
std::string_view value_text(std::string_view value);

// FF FF FF FF and the version text.
std::string version_value(std::string_view version);
// The DB_LastReorg record, which the reorganiser writes at the end of a
// pass: FF FF FF FF and the day number in decimal.  A day number counts
// whole days since 1970-01-01 00:00 UTC.
std::uint32_t day_number(std::time_t time);
std::string last_reorg_value(std::uint32_t day);
// The day the record names: the decimal number behind its 4 stamp bytes,
// read like an option's number.
std::int32_t last_reorg_day(std::string_view value);

// True for the keys of the version and reorganisation records.
bool is_reserved_key(std::string_view key);

// The 4-byte key of the CRC database.
inline std::string crc_key_bytes(std::uint32_t crc) { return le32_bytes(crc); }

}  // namespace fendlow
