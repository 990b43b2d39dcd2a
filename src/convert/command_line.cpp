// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numbers.h"
#include "common/options.h"
#include "common/paths.h"
#include "common/runlog.h"
#include "convert/settings.h"

namespace fendlow::convert {

namespace {

constexpr const char* usage_text =
    "Usage: %s -d <p> [-x <n>] [-v]\n"
    "\t-d <p>  Datenbankpfad\n"
    "\t-x <n>  Setze den Debuglevel auf <n>\n"
    "\t-v      Bildschirmausgaben\n";

}  // namespace

int print_usage(const char* program)
{
    return fendlow::print_usage(program, banner, usage_text);
}

std::optional<Settings> parse_command_line(int argc, char* argv[])
{
    Settings s;
    bool have_database_dir = false;
    int c;
    while ((c = scan_option(argc, argv, option_string)) != -1) {
        switch (c) {
        case 'd':
            s.database_dir = option_argument;
            have_database_dir = true;
            break;
        case 'x':
            // Only the low 8 bits count, as a signed number: 258 acts as 2.
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): the byte is meant as a signed number
            debug_level = static_cast<signed char>(parse_number(option_argument) & 0xFF);
            break;
        case 'v':
            screen_output = true;
            break;
        default:  // the scanner has reported it; the run goes on
            break;
        }
    }
    if (argc - option_index > 1 || !have_database_dir)
        return std::nullopt;

    append_backslash(s.database_dir);
    return s;
}

}  // namespace fendlow::convert
