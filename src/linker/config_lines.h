// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of the linker's small configuration files, skellan.grp and
// extern.cfg: a line feed ends a line, a carriage return at the end of a line
// is no part of it, and the last line needs no line feed.  A line of more
// than 254 characters comes in pieces of 254, each piece a line of its own.
// A piece ends at its first 0 byte, as a C string would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fendlow::linker {

inline constexpr std::size_t config_piece_size = 254;

// The lines of the file's bytes.
std::vector<std::string> config_lines(std::string_view bytes);

// The lines of the file at path; nullopt when it cannot be opened.
std::optional<std::vector<std::string>> read_config_lines(const std::string& path);

}  // namespace fendlow::linker
