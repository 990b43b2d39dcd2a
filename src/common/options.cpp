// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/options.h"

#include <cstdio>
#include <cstring>

#include "common/exit_status.h"

namespace fendlow {

// Hands out one option letter per call and keeps its place in argv between calls in these globals.
// A caller repeats the scan until -1, takes option_argument before the next call clears it, and
// then finds the first operand at option_index.
int option_index = 1;
int option_position = 1;
const char* option_argument = nullptr;
bool option_messages = true;

void reset_option_scanner()
{
    option_index = 1;
    option_position = 1;
    option_argument = nullptr;
    option_messages = true;
}

namespace {

int fail(char* const argv[], const char* message, char c)
{
    if (option_messages)
        std::fprintf(stderr, "%s: %s -- %c\n", argv[0], message, c);
    return '?';
}

}  // namespace

int scan_option(int argc, char* const argv[], const char* option_string)
{
    option_argument = nullptr;
    if (option_position == 1) {
        if (option_index >= argc)
            return -1;
        const char* word = argv[option_index];
        // A lone "-" counts as an operand and is not consumed.
        if (word[0] != '-' || word[1] == '\0')
            return -1;
        if (std::strcmp(word, "--") == 0) {
            ++option_index;
            return -1;
        }
    }

    const char* word = argv[option_index];
    const char c = word[option_position];
    const int taken_from = option_position;
    ++option_position;
    // The step to the next word comes before the letter is judged, so a faulty last letter is
    // passed over too.
    if (word[option_position] == '\0') {
        ++option_index;
        option_position = 1;
    }

    // The colon marks arguments in option_string and so cannot itself be an option.
    const char* declared = c == ':' ? nullptr : std::strchr(option_string, c);
    if (declared == nullptr)
        return fail(argv, "illegal option", c);
    if (declared[1] != ':')
        return c;
    // With "o:" declared, "-vo" fails here and "-ofile" at the next test.
    if (taken_from != 1)
        return fail(argv, "option must not be clustered", c);
    if (option_position != 1)
        return fail(argv, "option must be followed by white space", c);
    // option_index has already moved past the option's word and now points at its argument.
    if (option_index >= argc)
        return fail(argv, "option requires an argument", c);
    option_argument = argv[option_index];
    ++option_index;
    return c;
}

int print_usage(const char* program, std::string_view banner, std::string_view usage)
{
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fputc('\n', stdout);
    // The text is written around the marker, not used as a format, so other percent signs print
    // unchanged.
    const auto at = usage.find("%s");
    if (at == std::string_view::npos) {
        std::fwrite(usage.data(), 1, usage.size(), stdout);
    } else {
        std::fwrite(usage.data(), 1, at, stdout);
        std::fputs(program, stdout);
        std::fwrite(usage.data() + at + 2, 1, usage.size() - at - 2, stdout);
    }
    std::fflush(stdout);
    return exit_failure_status;
}

}  // namespace fendlow
