// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include "common/numbers.h"
#include "common/options.h"
#include "common/paths.h"
#include "common/runlog.h"
#include "reorg/retention.h"
#include "reorg/settings.h"

namespace fendlow::reorg {

namespace {

// Turns the argument list into a Settings value, or into nothing when the caller should show the
// usage text. parse_command_line takes the options one by one from the shared scanner and reads
// their arguments from option_argument; the debug level and the screen output go into variables
// outside Settings. In main this runs before the run log is opened, because the log's path is
// built from the directory parsed here.
constexpr const char* usage_text =
    "Usage: %s -d <p> [-t <d>] [-f <d>] [-r] [-s] [-S <d>] [-x <n>] [-v]\n"
    "\t-d <p>  Datenbankpfad\n"
    "\t-t <d>  Verfallsdatum der ID-Datenbank (default 14 Tage)\n"
    "\t-f <d>  Verfallsdatum der CRC-Datenbank (default 14 Tage)\n"
    "\t-r      Reorganisiere Datenbanken\n"
    "\t-s      L\x94schen/Reorganisieren nur einmal t\x84glich\n"
    "\t-S <d>  L\x94schen/Reorganisieren nur alle <d> Tage\n"
    "\t-x <n>  Setze den Debuglevel auf <n>\n"
    "\t-v      Bildschirmausgaben\n";

// The retention of -t or -f, or the refusal: one line naming option and
// text (the usage follows).
std::optional<int> retention(char* argv[], char option)
{
    const auto days = parse_retention(option_argument);
    if (!days)
        std::fprintf(stderr, "%s: -%c erwartet eine ganze Zahl von Tagen (0 oder mehr), nicht \"%s\"\n", argv[0],
                     option, option_argument);
    return days;
}

}  // namespace

int print_usage(const char* program)
{
    return fendlow::print_usage(program, banner, usage_text);
}

// Parsing ends at the first refused option, but a debug_level or screen_output set before it stays
// set.
std::optional<Settings> parse_command_line(int argc, char* argv[])
{
    Settings s;
    int c;
    while ((c = scan_option(argc, argv, option_string)) != -1) {
        switch (c) {
        case 'd':
            s.database_dir = option_argument;
            s.have_database_dir = true;
            break;
        case 't':
        case 'f': {
            const auto days = retention(argv, static_cast<char>(c));
            if (!days)
                return std::nullopt;
            (c == 't' ? s.id_retention_days : s.crc_retention_days) = *days;
            break;
        }
        case 'x':
            debug_level = parse_number(option_argument);
            break;
        case 'r':
            s.rebuild = true;
            break;
        case 's':
            s.check_period = true;
            break;
        case 'S':
            // -S implies -s, and -s leaves period_days alone, so the two may come in either order.
            s.check_period = true;
            s.period_days = parse_number(option_argument);
            break;
        case 'v':
            screen_output = true;
            break;
        default:  // every faulty option, after the scanner's message
            return std::nullopt;
        }
    }
    // -d may stand anywhere among the options, so its absence can only be judged after the loop.
    if (argc - option_index > 1 || !s.have_database_dir)
        return std::nullopt;

    // main puts the log name straight behind this string, so the separator has to be part of it.
    append_backslash(s.database_dir);
    return s;
}

}  // namespace fendlow::reorg
