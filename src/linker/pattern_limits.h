// SPDX-License-Identifier: GPL-3.0-or-later
// What the group filter refuses before the regular-expression library sees
// a pattern: a repetition without anything to repeat, and patterns whose
// repetitions would expand into more than pattern_node_limit nodes, as the
// library's compiler copies its tree for every '+' and every counted
// repetition, also for those stacked on one another ("d*++++...", which
// POSIX leaves undefined).  Such a line would take all the memory of the
// machine.  Stacked repetitions that stay small ("de.**") are left to the
// library, which compiles them.
#pragma once

#include <cstddef>
#include <string_view>

namespace fendlow::linker {

inline constexpr std::size_t pattern_node_limit = 100000;

// 0 when the pattern may be compiled, else the regcomp error code that
// describes the refusal (REG_BADRPT or REG_ESIZE).
int pattern_shape_error(std::string_view pattern);

}  // namespace fendlow::linker
