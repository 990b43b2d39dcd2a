// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/pattern_limits.h"

#include <regex.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fendlow::linker {

namespace {

// One level of parentheses: the estimated size of what it holds so far and
// of the atom a repetition would apply to.
// A repetition that follows a repetition applies to the repeated atom: a
// '+' behind "a+" copies "a+" again, which is how stacked '+'s grow the
// library's tree by half its size each.
struct Frame {
    std::uint64_t size = 0;
    std::uint64_t last_atom = 0;
    bool have_atom = false;
};

// The end of a bracket expression that starts at p (behind its '[').
std::size_t bracket_end(std::string_view pattern, std::size_t p)
{
    if (p < pattern.size() && pattern[p] == '^')
        ++p;
    if (p < pattern.size() && pattern[p] == ']')
        ++p;
    while (p < pattern.size() && pattern[p] != ']') {
        if (pattern[p] == '[' && p + 1 < pattern.size() &&
            (pattern[p + 1] == ':' || pattern[p + 1] == '.' || pattern[p + 1] == '=')) {
            const char kind = pattern[p + 1];
            const char closing[] = {kind, ']', '\0'};
            const auto close = pattern.find(closing, p + 2);
            p = close == std::string_view::npos ? pattern.size() : close + 2;
        } else {
            ++p;
        }
    }
    return p;  // at the ']' or at the end
}

// How often a repetition at p copies its atom; p moves behind it.
std::uint64_t copies(std::string_view pattern, std::size_t& p)
{
    const char op = pattern[p++];
    if (op == '+')
        return 2;
    if (op != '{')
        return 1;
    std::uint64_t low = 0, high = 0;
    bool comma = false;
    while (p < pattern.size() && pattern[p] != '}') {
        const char c = pattern[p++];
        if (c == ',')
            comma = true;
        else if (c >= '0' && c <= '9')
            (comma ? high : low) = std::min<std::uint64_t>((comma ? high : low) * 10 + (c - '0'), 1000000);
    }
    if (p < pattern.size())
        ++p;
    return std::max<std::uint64_t>({comma ? low + 1 : low, high, 1});
}

}  // namespace

int pattern_shape_error(std::string_view pattern)
{
    std::vector<Frame> frames(1);
    std::size_t p = 0;
    while (p < pattern.size()) {
        Frame& frame = frames.back();
        const char c = pattern[p];
        if (c == '*' || c == '+' || c == '?' || c == '{') {
            if (!frame.have_atom)
                return REG_BADRPT;
            const std::uint64_t k = copies(pattern, p);
            frame.size += frame.last_atom * (k - 1);
            frame.last_atom *= k;
        } else if (c == '(') {
            frames.emplace_back();
            ++p;
        } else if (c == ')' && frames.size() > 1) {
            const std::uint64_t group = frames.back().size + 1;
            frames.pop_back();
            Frame& outer = frames.back();
            outer.size += group;
            outer.last_atom = group;
            outer.have_atom = true;
            ++p;
        } else if (c == '|') {
            frame.have_atom = false;
            ++p;
        } else {
            if (c == '\\')
                p = std::min(p + 2, pattern.size());
            else if (c == '[')
                p = std::min(bracket_end(pattern, p + 1) + 1, pattern.size());
            else
                ++p;
            frame.size += 1;
            frame.last_atom = 1;
            frame.have_atom = true;
        }
        if (frames.back().size > pattern_node_limit)
            return REG_ESIZE;
    }
    std::uint64_t total = 0;
    for (const Frame& frame : frames)
        total += frame.size;
    return total > pattern_node_limit ? REG_ESIZE : 0;
}

}  // namespace fendlow::linker
