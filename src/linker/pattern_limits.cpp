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
// Besides the size: how deep repetitions are stacked in it (a plain atom 0,
// a repetition one more than its atom, a group the deepest inside it), and
// whether its last atom and what stands before it in the current
// alternative can match the empty string.
struct Frame {
    std::uint64_t size = 0;
    std::uint64_t last_atom = 0;
    bool have_atom = false;
    int depth = 0;
    int last_depth = 0;
    bool before_last_empty = true;  // every item of the alternative before the last one
    bool last_empty = true;
    bool an_alternative_empty = false;

    bool can_be_empty() const { return an_alternative_empty || (before_last_empty && last_empty); }

    void add_atom(std::uint64_t atom_size, int atom_depth, bool atom_empty)
    {
        size += atom_size;
        last_atom = atom_size;
        have_atom = true;
        depth = std::max(depth, atom_depth);
        last_depth = atom_depth;
        before_last_empty = before_last_empty && last_empty;
        last_empty = atom_empty;
    }
};

// A repetition: how often the library copies its atom, and whether it may
// take the atom no time at all.
struct Repetition {
    std::uint64_t copies = 1;
    bool may_be_none = true;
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

// The repetition at p; p moves behind it.
Repetition repetition(std::string_view pattern, std::size_t& p)
{
    const char op = pattern[p++];
    if (op == '+')
        return {2, false};
    if (op != '{')
        return {1, true};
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
    return {std::max<std::uint64_t>({comma ? low + 1 : low, high, 1}), low == 0};
}

}  // namespace

int pattern_shape_error(std::string_view pattern)
{
    std::vector<Frame> frames(1);
    std::uint64_t empty_loops = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        Frame& frame = frames.back();
        const char c = pattern[p];
        if (c == '*' || c == '+' || c == '?' || c == '{') {
            if (!frame.have_atom)
                return REG_BADRPT;
            const Repetition r = repetition(pattern, p);
            frame.size += frame.last_atom * (r.copies - 1);
            frame.last_atom *= r.copies;
            if (++frame.last_depth > max_repetition_depth)
                return REG_BADRPT;
            frame.depth = std::max(frame.depth, frame.last_depth);
            if (frame.last_empty) {
                empty_loops += r.copies;
                if (empty_loops > max_empty_repetitions)
                    return REG_ESIZE;
            }
            frame.last_empty = frame.last_empty || r.may_be_none;
        } else if (c == '(') {
            frames.emplace_back();
            ++p;
        } else if (c == ')' && frames.size() > 1) {
            const Frame group = frames.back();
            frames.pop_back();
            frames.back().add_atom(group.size + 1, group.depth, group.can_be_empty());
            ++p;
        } else if (c == '|') {
            frame.an_alternative_empty = frame.can_be_empty();
            frame.have_atom = false;
            frame.before_last_empty = true;
            frame.last_empty = true;
            ++p;
        } else {
            // '^' and '$' match no character.
            const bool anchor = c == '^' || c == '$';
            if (c == '\\')
                p = std::min(p + 2, pattern.size());
            else if (c == '[')
                p = std::min(bracket_end(pattern, p + 1) + 1, pattern.size());
            else
                ++p;
            frame.add_atom(1, 0, anchor);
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
