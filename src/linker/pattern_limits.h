// SPDX-License-Identifier: GPL-3.0-or-later
// What the group filter refuses before the regular-expression library sees
// a pattern, so that compiling a group file takes a moment whatever it
// holds (the library cannot be interrupted while it compiles, not even by
// a signal that stops the run):
// - a repetition without anything to repeat (REG_BADRPT);
// - repetitions stacked deeper than max_repetition_depth, directly
//   ("d*++", "d" and a row of '*') or through parentheses ("((d*)+)+")
//   (REG_BADRPT): over an atom that may match nothing the library's time
//   grows doubly exponentially with that depth ("d*+++++" takes seconds,
//   "d*++++++" hours), and POSIX leaves stacking undefined anyway;
// - more than max_empty_repetitions repetitions of atoms that may match
//   nothing in one pattern ("d**d**...", "(d*)*(d*)*...", "(d|)*(d|)*..."),
//   each of which doubles the time (REG_ESIZE); a '+' counts twice and a
//   counted repetition as often as it copies its atom;
// - patterns whose repetitions would expand into more than
//   pattern_node_limit nodes, as the library's compiler copies its tree
//   for every '+' and every counted repetition (REG_ESIZE).
// Stacked repetitions that stay small ("de.**") are left to the library,
// which compiles them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fendlow::linker {

inline constexpr std::size_t pattern_node_limit = 100000;
inline constexpr int max_repetition_depth = 2;
inline constexpr std::uint64_t max_empty_repetitions = 12;

// 0 when the pattern may be compiled, else the regcomp error code that
// describes the refusal (REG_BADRPT or REG_ESIZE).
int pattern_shape_error(std::string_view pattern);

}  // namespace fendlow::linker
