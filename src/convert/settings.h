// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's run settings, filled by the option scan and then only read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/version.h"

namespace fendlow::convert {

struct Settings {
    std::string database_dir;  // with its separator, unless empty
};

inline constexpr const char* banner = "Morlune " FENDLOW_VERSION " " FENDLOW_RELEASE_DAY;
inline constexpr const char* option_string = "d:x:v";
inline constexpr const char* log_name = "morlune.log";
// Line buffer of the log at any debug level other than 0.
inline constexpr std::size_t log_line_buffer = 128;

// Scans the command line into the settings (and the debug level and screen
// flag of the run log).  A faulty option is reported by the scanner and
// otherwise ignored; nothing after two spare words or without -d.
std::optional<Settings> parse_command_line(int argc, char* argv[]);

// The banner and the usage text on standard output; the status of a usage
// error comes back (2).
int print_usage(const char* program);

}  // namespace fendlow::convert
