// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>

#include "common/numbers.h"
#include "common/options.h"
#include "common/paths.h"
#include "common/runlog.h"
#include "linker/settings.h"
#include "linker/upper_case.h"

namespace fendlow::linker {

namespace {

// Turns the program's arguments into a Settings value. parse_command_line collects the options,
// checks which may stand together and adds the domain from the environment; a rejected command
// line gives nullopt, and the usage text is printed by a separate call to print_usage. The options
// -x and -v bypass Settings and set globals at once, even if the parse fails later. In the usage
// text a literal is split after an escape such as \x9e when the next letter is a hex digit, which
// the escape would otherwise swallow.
constexpr const char* usage_text =
    "Usage: %s -d <p> -i <p> [-f] [-F {i|e}] [-k] [-x <n>] [-v] [-{n|o}] [-b <n>] [-B <n>] [-T] [-M] [-E] [-I] "
    "[-N]\n"
    "\t-d <p>   Datenbankpfad\n"
    "\t-i <p>   Outfilepfad oder -name\n"
    "\t-f       Erzeuge Fido-CRC-Datenbank\n"
    "\t-F {i|e} Erzeuge Fido-CRC-Datenbank f\x81r (i) oder ohne (e) die\n"
    "\t         Gruppen in SKELLAN.GRP\n"
    "\t-k       L\x94sche Backup des Outfiles\n"
    "\t-x <n>   Setze den Debuglevel auf <n>\n"
    "\t-v       Bildschirmausgaben\n"
    "\t-n       Erzeuge kein neues OutFile (nur Update der Datenbanken)\n"
    "\t-o       Erzeuge nur ein neues OutFile (kein Update der Datenbanken)\n"
    "\t-b <n>   Setze Anzahl der 1KB Puffer jeder Datenbank (default 100)\n"
    "\t-B <n>   Setze die Gr\x94\x9e" "e der OutFile Puffer in KB (default 32)\n"
    "\t-T       Benutze OutFile-Zeit statt aktueller Zeit\n"
    "\t-M       Erzwingt, da\x9e die Verkettungszeile nach evtl. vorhandenen\n"
    "\t         \">\"-Zeilen geschrieben wird\n"
    "\t-E       Dateiname von extern.cfg\n"
    "\t-I       Bearbeiten von Infiles (tempor\x84re IDs)\n"
    "\t-N       erzeuge 'n'-Zeile bei generierter Verkettung\n";

}  // namespace

int print_usage(const char* program)
{
    // The qualifier is needed: a plain print_usage would find this one-parameter function first
    // and hide the outer one.
    return fendlow::print_usage(program, banner, usage_text);
}

std::string maus_domain_setting()
{
    const char* value = std::getenv("FENDLOW_MAUS_DOMAIN");
    // A variable that is set but empty counts as unset. Any other value is used whole, only in
    // upper case: .maus.org becomes .MAUS.ORG, and no leading dot is added.
    if (value == nullptr || *value == '\0')
        return ".MAUS.DE";
    std::string domain(value);
    upper_case_ascii(domain);
    return domain;
}

std::optional<Settings> parse_command_line(int argc, char* argv[])
{
    Settings s;
    int c;
    while ((c = scan_option(argc, argv, option_string)) != -1) {
        switch (c) {
        case 'i':
            s.outfile_arg = option_argument;
            s.have_outfile = true;
            break;
        case 'd':
            s.database_dir = option_argument;
            s.have_database_dir = true;
            break;
        // Values from 128 up turn negative: 200 (0xC8) becomes -56, which still passes a test for
        // a level other than 0, while 256 becomes 0 and switches the messages off.
        case 'x':
            // Only the low 8 bits count, as a signed number: 258 acts as 2.
            // NOLINTNEXTLINE(bugprone-signed-char-misuse): the byte is meant as a signed number
            debug_level = static_cast<signed char>(parse_number(option_argument) & 0xFF);
            break;
        case 'k':
            s.delete_backup = true;
            break;
        case 'f':
            s.crc_database = true;
            break;
        case 'v':
            screen_output = true;
            break;
        case 'F':
            s.crc_database = true;
            s.group_filter_arg = option_argument;
            upper_case_ascii(s.group_filter_arg);
            // Only the first letter decides, in either case: "e" and "exclude" mean the same. Any
            // other argument leaves the filter at none, so that -F then acts like -f.
            s.group_filter = s.group_filter_arg.starts_with('I')   ? GroupFilterMode::include
                             : s.group_filter_arg.starts_with('E') ? GroupFilterMode::exclude
                                                                   : GroupFilterMode::none;
            break;
        case 'n':
            s.no_outfile = true;
            break;
        case 'o':
            s.no_db_update = true;
            break;
        case 'b':
            s.db_buffers = parse_number(option_argument);
            break;
        case 'B':
            s.outfile_buffer_kb = parse_number(option_argument);
            break;
        case 'T':
            s.outfile_time = true;
            break;
        case 'M':
            s.chain_after_quotes = true;
            break;
        case 'E':
            s.extern_cfg = option_argument;
            s.have_extern_cfg = true;
            break;
        case 'I':
            s.infile_mode = true;
            break;
        case 'N':
            s.n_lines = true;
            break;
        case 'A':
            s.any_order = true;
            break;
        default:  // every faulty option, after the scanner's message
            return std::nullopt;
        }
    }
    // One argument left over after the options is tolerated, two are not: argc 6 with option_index
    // 5 passes, with 4 it fails. -n together with -o would leave neither an outfile nor a database
    // update to make. -A with -o passes here and is refused by refuse_any_order_without_records.
    if (argc - option_index > 1 || !s.have_database_dir || !s.have_outfile || (s.no_outfile && s.no_db_update))
        return std::nullopt;

    append_backslash(s.database_dir);
    if (!s.crc_database)
        s.group_filter = GroupFilterMode::none;
    s.maus_domain = maus_domain_setting();
    return s;
}

}  // namespace fendlow::linker
