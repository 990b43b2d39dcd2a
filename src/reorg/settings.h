// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganiser's run settings, filled by the option scan and then only read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "common/version.h"

namespace fendlow::reorg {

struct Settings {
    std::string database_dir;  // with its separator, unless empty
    bool have_database_dir = false;
    int id_retention_days = 14;   // -t
    int crc_retention_days = 14;  // -f
    bool rebuild = false;         // -r
    bool check_period = false;    // -s, -S
    int period_days = 1;          // -S
};

inline constexpr const char* banner = "ReorgFendlow " FENDLOW_VERSION " " FENDLOW_RELEASE_DAY;
inline constexpr const char* option_string = "d:t:f:x:rsS:v";
inline constexpr const char* log_name = "rfendlow.log";
// Line buffer of the log at any debug level other than 0.
inline constexpr std::size_t log_line_buffer = 256;

// Scans the command line into the settings (and the debug level and screen
// flag of the run log); nothing after a faulty option (a retention that is
// no whole number of days gets a line of its own on the error output), two
// or more spare words, or no -d.
std::optional<Settings> parse_command_line(int argc, char* argv[]);

// The banner and the usage text on standard output; the status of a usage
// error comes back (2).
int print_usage(const char* program);

}  // namespace fendlow::reorg
