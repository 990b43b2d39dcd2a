// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages against the programs: the options of each page's
// SYNOPSIS and OPTIONS sections, with the ones that take an argument, are
// those of the program's option string, and the program's usage text has a
// line for each of them but the ones it leaves out on purpose (fendlow -A,
// which only the manual page and the README describe).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "e2e/man_page.h"
#include "e2e/program_options.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// A line of a page as the reader sees it: font macros give their arguments
// (the alternating ones joined without blanks), other macros nothing, and
// the escapes of the pages become the characters they stand for.
std::string plain_text(const std::string& line)
{
    std::string text = macro_text(line);
    static const std::regex fonts(R"(\\f[BIRP])");
    text = std::regex_replace(text, fonts, "");
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == '-' || next == '~' || next == ' ')
            plain += next == '-' ? '-' : ' ';
        else if (next == 'e')
            plain += '\\';
        else if (next == '(')
            i += 2, plain += '?';
        // \& and the rest stand for nothing
    }
    return plain;
}

// The lines of the section that the ".SH name" line opens.
std::vector<std::string> section(const std::string& page, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(page);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH "))
            inside = line == ".SH " + name;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// "-x" followed by a placeholder word takes an argument; "-x" followed by
// another option, a bracket, a bar or nothing does not.
OptionSet from_synopsis(const std::vector<std::string>& lines, std::string& problems)
{
    std::string text;
    for (const auto& line : lines)
        text += plain_text(line) + " ";
    for (char& c : text)
        if (c == '[' || c == ']' || c == '|')
            c = ' ';
    std::istringstream words(text);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;)
        tokens.push_back(word);
    OptionSet options;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].size() != 2 || tokens[i][0] != '-')
            continue;
        const bool argument = i + 1 < tokens.size() && tokens[i + 1][0] != '-';
        if (!options.emplace(tokens[i][1], argument).second)
            problems += "SYNOPSIS names " + tokens[i] + " twice\n";
    }
    return options;
}

// Every tag of the OPTIONS list is "-x", or "-x" and its placeholder.
OptionSet from_options_list(const std::vector<std::string>& lines, std::string& problems)
{
    OptionSet options;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP")
            continue;
        const std::string tag = plain_text(lines[i + 1]);
        if (tag.size() < 2 || tag[0] != '-') {
            problems += "OPTIONS has the tag \"" + tag + "\"\n";
            continue;
        }
        const bool argument = tag.find_first_not_of(' ', 2) != std::string::npos;
        if (!options.emplace(tag[1], argument).second)
            problems += "OPTIONS lists " + tag.substr(0, 2) + " twice\n";
    }
    return options;
}

std::string shown(const OptionSet& options)
{
    std::string text;
    for (const auto& [letter, argument] : options)
        text += std::string(1, letter) + (argument ? ":" : "") + " ";
    return text;
}

class ManualPage : public testing::TestWithParam<Program> {};

TEST_P(ManualPage, SynopsisAndOptionsListTheProgramsOptions)
{
    const Program& program = GetParam();
    const std::string page = read_file(std::string(MANPAGE_DIR) + "/" + program.name + ".1");
    const OptionSet expected = from_option_string(program.option_string);
    std::string problems;
    const OptionSet synopsis = from_synopsis(section(page, "SYNOPSIS"), problems);
    const OptionSet listed = from_options_list(section(page, "OPTIONS"), problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(shown(synopsis), shown(expected)) << "SYNOPSIS of " << program.name << ".1";
    EXPECT_EQ(shown(listed), shown(expected)) << "OPTIONS of " << program.name << ".1";
}

TEST_P(ManualPage, UsageTextHasALineForEveryOption)
{
    const Program& program = GetParam();
    const ProgramResult result = usage_of(program);
    EXPECT_EQ(result.status, 2);
    std::string letters = usage_line_letters(result.out);
    std::string expected;
    for (const auto& [letter, argument] : from_option_string(program.option_string))
        if (std::strchr(program.not_in_usage, letter) == nullptr)
            expected += letter;
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, expected) << result.out;
    for (const char* letter = program.not_in_usage; *letter != '\0'; ++letter)
        EXPECT_EQ(result.out.find(std::string("-") + *letter), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManualPage, testing::ValuesIn(programs), program_test_name);

}  // namespace
}  // namespace fendlow::test
