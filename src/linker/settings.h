// SPDX-License-Identifier: GPL-3.0-or-later
// The linker's run settings, filled by the option scan and then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/version.h"
#include "linker/group_filter.h"

namespace fendlow::linker {

struct Settings {
    std::string database_dir;  // with its separator, unless empty
    std::string outfile_arg;   // the -i text
    bool have_database_dir = false;
    bool have_outfile = false;
    bool crc_database = false;     // -f, also -F
    std::string group_filter_arg;  // -F, upper-cased
    GroupFilterMode group_filter = GroupFilterMode::none;
    bool delete_backup = false;    // -k
    bool no_outfile = false;       // -n
    bool no_db_update = false;     // -o
    int db_buffers = 100;          // -b
    int outfile_buffer_kb = 32;    // -B
    bool outfile_time = false;     // -T
    bool chain_after_quotes = false;  // -M
    std::string extern_cfg;        // -E
    bool have_extern_cfg = false;
    bool infile_mode = false;      // -I
    bool n_lines = false;          // -N
    bool any_order = false;        // -A: replies also before their parents
    // Upper-case ending of every Message-ID made in MausNet, with its point.
    std::string maus_domain = ".MAUS.DE";
};

inline constexpr const char* banner = "Fendlow " FENDLOW_VERSION " " FENDLOW_RELEASE_DAY;
// -A, the last letter, is the one option that the usage text leaves out.
inline constexpr const char* option_string = "i:d:x:kfvF:nob:B:TME:INA";
inline constexpr const char* log_name = "fendlow.log";
// Line buffer of the log at any debug level other than 0.
inline constexpr std::size_t log_line_buffer = 256;

// Scans the command line into the settings (and the debug level and screen
// flag of the run log); nothing on a usage error.
std::optional<Settings> parse_command_line(int argc, char* argv[]);

// The banner and the usage text on standard output; the status of a usage
// error comes back (2).
int print_usage(const char* program);

// The MausNet domain suffix: FENDLOW_MAUS_DOMAIN when set and not empty
// (upper-cased), else ".MAUS.DE".
std::string maus_domain_setting();

}  // namespace fendlow::linker
