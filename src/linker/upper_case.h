// SPDX-License-Identifier: GPL-3.0-or-later
// ASCII upper-casing as the message state and the group filter use it:
// only the letters a to z change; umlaut bytes stay.
#pragma once

#include <string>
#include <string_view>

namespace fendlow::linker {

inline char upper_ascii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void upper_case_ascii(std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i)
        text[i] = upper_ascii(text[i]);
}

}  // namespace fendlow::linker
