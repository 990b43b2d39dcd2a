// SPDX-License-Identifier: GPL-3.0-or-later
// The README against the programs.  Each program's section ("## name")
// opens with its synopsis (a code block) and has a table of options:
// - the synopsis names the options of the usage text's synopsis line, in
//   its order, each required or in brackets as there, and has a
//   placeholder behind exactly the options that the option string gives an
//   argument;
// - the table has one row for each line of the usage text, in its order,
//   with a placeholder behind the options that take an argument.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_options.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

struct SynopsisOption {
    char letter;
    bool required;   // outside brackets
    bool argument;   // a placeholder follows
};

// "[-x]", "-x ARG", "[-x ARG]", ... one after the other.
std::string shown(const std::vector<SynopsisOption>& options)
{
    std::string text;
    for (const auto& option : options) {
        std::string item = std::string("-") + option.letter + (option.argument ? " ARG" : "");
        text += (text.empty() ? "" : " ") + (option.required ? item : "[" + item + "]");
    }
    return text;
}

// The options of a synopsis, after the program's name: "-x", "-x <p>",
// "-F {i|e}", "[-x]", "[-n | -o]", and "-{n|o}" for options of which at
// most one is given.  A placeholder is a word behind an option that is not
// itself an option or a bracket: <...> and {...} may hold blanks and bars.
std::vector<SynopsisOption> synopsis_options(std::string_view text)
{
    std::vector<SynopsisOption> options;
    int depth = 0;
    bool after_option = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n')
            continue;
        if (c == '[' || c == ']' || c == '|') {
            depth += c == '[' ? 1 : c == ']' ? -1 : 0;
            after_option = false;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '{') {
            const std::size_t close = std::min(text.find('}', i), text.size());
            for (std::size_t j = i + 2; j < close; ++j)
                if (text[j] != '|')
                    options.push_back({text[j], depth == 0, false});
            i = close;
            after_option = false;
        } else if (c == '-' && i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
            options.push_back({text[i + 1], depth == 0, false});
            ++i;
            after_option = true;
        } else {
            const char close = c == '<' ? '>' : c == '{' ? '}' : ' ';
            std::size_t end = text.find(close, i + 1);
            if (close == ' ')
                end = std::min(text.find_first_of(" ]|", i), text.size()) - 1;
            if (after_option)
                options.back().argument = true;
            i = std::min(end, text.size());
            after_option = false;
        }
    }
    return options;
}

// The lines of the README's section "## name", up to the next "## ".
std::vector<std::string> readme_section(const std::string& readme, const std::string& name)
{
    std::vector<std::string> lines;
    std::istringstream in(readme);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("## "))
            inside = line == "## " + name;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The first code block of the section, its lines joined.
std::string readme_synopsis(const std::vector<std::string>& section)
{
    std::string text;
    bool inside = false;
    for (const auto& line : section) {
        if (line.starts_with("```")) {
            if (inside)
                break;
            inside = true;
        } else if (inside) {
            text += line + " ";
        }
    }
    return text;
}

// The rows of the table headed "| option | meaning |": the options their
// first cells name ("`-x`", "`-x <p>`", "`-F i`, `-F e`"), in order.
std::vector<SynopsisOption> readme_table(const std::vector<std::string>& section, std::string& problems)
{
    std::vector<SynopsisOption> options;
    bool inside = false;
    for (const auto& line : section) {
        if (line == "| option | meaning |") {
            inside = true;
            continue;
        }
        if (!inside || line.starts_with("|---"))
            continue;
        if (!line.starts_with("| "))
            break;
        const std::string cell = line.substr(2, line.find(" |", 1) - 2);
        std::vector<SynopsisOption> named;
        for (std::size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
            const std::size_t end = cell.find('`', at + 1);
            const std::string item = cell.substr(at + 1, end - at - 1);
            at = end;
            if (item.size() < 2 || item[0] != '-') {
                problems += "the row \"" + line + "\" names " + item + "\n";
                continue;
            }
            if (named.empty() || named.back().letter != item[1])
                named.push_back({item[1], true, item.find_first_not_of(' ', 2) != std::string::npos});
        }
        if (named.size() != 1)
            problems += "the row \"" + line + "\" does not name one option\n";
        options.insert(options.end(), named.begin(), named.end());
    }
    return options;
}

// The usage text's synopsis: its line "Usage: name ...", after the name.
std::string usage_synopsis(const std::string& usage, const std::string& name)
{
    const std::string head = "Usage: " + name + " ";
    const std::size_t at = usage.find(head);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + head.size();
    return usage.substr(start, usage.find('\n', start) - start);
}

class Readme : public testing::TestWithParam<Program> {
protected:
    void SetUp() override
    {
        const ProgramResult result = usage_of(GetParam());
        usage_ = result.out;
        section_ = readme_section(read_file(README_FILE), GetParam().name);
        ASSERT_FALSE(section_.empty()) << "no section \"## " << GetParam().name << "\" in " << README_FILE;
    }

    // The usage text's options as the README shows them: each argument
    // from the option string, and behind them, in brackets, the options
    // that the usage text does not name.
    std::vector<SynopsisOption> expected(std::vector<SynopsisOption> options, bool required) const
    {
        for (const char* letter = GetParam().not_in_usage; *letter != '\0'; ++letter)
            options.push_back({*letter, required, false});
        const OptionSet arguments = from_option_string(GetParam().option_string);
        for (auto& option : options)
            option.argument = arguments.contains(option.letter) && arguments.at(option.letter);
        return options;
    }

    std::string usage_;
    std::vector<std::string> section_;
};

TEST_P(Readme, SynopsisIsTheUsageTextsSynopsis)
{
    const std::string name = GetParam().name;
    const std::vector<SynopsisOption> usage = synopsis_options(usage_synopsis(usage_, name));
    std::string letters;
    for (const auto& option : usage)
        letters += option.letter;
    std::sort(letters.begin(), letters.end());
    std::string option_letters;
    for (const auto& [letter, argument] : from_option_string(GetParam().option_string))
        if (std::string_view(GetParam().not_in_usage).find(letter) == std::string_view::npos)
            option_letters += letter;
    EXPECT_EQ(letters, option_letters) << "the usage text's synopsis against the option string:\n" << usage_;

    const std::string synopsis = readme_synopsis(section_);
    ASSERT_TRUE(synopsis.starts_with(name + " ")) << "the README's synopsis of " << name << ": " << synopsis;
    EXPECT_EQ(shown(synopsis_options(std::string_view(synopsis).substr(name.size()))), shown(expected(usage, false)))
        << "the README's synopsis of " << name << ": " << synopsis;
}

TEST_P(Readme, OptionTableHasARowForEveryLineOfTheUsageText)
{
    std::vector<SynopsisOption> lines;
    for (const char letter : usage_line_letters(usage_))
        lines.push_back({letter, true, false});
    std::string problems;
    const std::vector<SynopsisOption> table = readme_table(section_, problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(shown(table), shown(expected(lines, true))) << "the README's option table of " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Programs, Readme, testing::ValuesIn(programs), program_test_name);

}  // namespace
}  // namespace fendlow::test
