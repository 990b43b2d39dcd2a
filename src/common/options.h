// SPDX-License-Identifier: GPL-3.0-or-later
// The option scanner shared by the three programs.  Stricter than getopt:
// an option with an argument stands alone in its word and takes the next
// word whole; options without one may be clustered; the first word that is
// not an option ends the scan; "--" ends it and is consumed.
#pragma once

#include <string_view>

namespace fendlow {

// Scanner state, one instance per process.
extern int option_index;             // next word to look at; word 0 is the program name
extern int option_position;          // next character inside that word; 1 = start of a word
extern const char* option_argument;  // argument of the option just returned, or nullptr
extern bool option_messages;         // write the four messages on the error output

// The option letter found, '?' after a faulty option, -1 when the options end.
int scan_option(int argc, char* const argv[], const char* option_string);

// Puts the scanner back to its state at process start.
void reset_option_scanner();

// Banner line, then the usage text with the program name in place of its
// one "%s", on standard output; the exit status of a usage error comes
// back: 2.
int print_usage(const char* program, std::string_view banner, std::string_view usage);

}  // namespace fendlow
