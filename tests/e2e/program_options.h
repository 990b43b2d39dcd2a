// SPDX-License-Identifier: GPL-3.0-or-later
// What the documentation tests read from the three programs of
// support/programs.h: the options (with the ones that take an argument)
// and the usage text the program prints.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <string_view>

#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {

// Option letter -> takes an argument.
using OptionSet = std::map<char, bool>;

inline OptionSet from_option_string(std::string_view letters)
{
    OptionSet options;
    for (std::size_t i = 0; i < letters.size(); ++i)
        if (letters[i] != ':')
            options[letters[i]] = i + 1 < letters.size() && letters[i + 1] == ':';
    return options;
}

// The banner and usage text, as the program prints them when it is called
// by its name without options.
inline ProgramResult usage_of(const Program& program)
{
    TempDir dir;
    return run_program(program_path(program.name), {program.name}, dir.path());
}

// The letters of the usage text's option lines ("\t-x ..."), in their order.
inline std::string usage_line_letters(const std::string& usage)
{
    std::string letters;
    static const std::regex option_line("\n\t-([A-Za-z])");
    for (std::sregex_iterator it(usage.begin(), usage.end(), option_line), end; it != end; ++it)
        letters += (*it)[1].str();
    return letters;
}

}  // namespace fendlow::test
