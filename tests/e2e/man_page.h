// SPDX-License-Identifier: GPL-3.0-or-later
// What the documentation tests read of a manual page's troff: the
// arguments of a macro line, and the text a font macro shows.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace fendlow::test {

// The arguments of a macro line: words, or double-quoted texts.
inline std::vector<std::string> macro_arguments(const std::string& rest)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
        } else if (rest[i] == '"') {
            const auto end = rest.find('"', i + 1);
            arguments.push_back(rest.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? rest.size() : end + 1;
        } else {
            const auto end = std::min(rest.find(' ', i), rest.size());
            arguments.push_back(rest.substr(i, end - i));
            i = end;
        }
    }
    return arguments;
}

// A line as the reader sees its words, escapes left as they are: a font
// macro gives its arguments (the alternating ones joined without blanks),
// another macro nothing, a text line itself.
inline std::string macro_text(const std::string& line)
{
    if (!line.starts_with('.'))
        return line;
    const auto blank = std::min(line.find(' '), line.size());
    const std::string macro = line.substr(1, blank - 1);
    const auto arguments = macro_arguments(line.substr(blank));
    const bool alternating =
        macro == "BI" || macro == "IB" || macro == "BR" || macro == "RB" || macro == "IR" || macro == "RI";
    std::string text;
    if (macro == "B" || macro == "I" || alternating)
        for (const auto& argument : arguments)
            text += (alternating || text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace fendlow::test
