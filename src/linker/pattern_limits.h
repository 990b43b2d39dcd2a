// SPDX-License-Identifier: GPL-3.0-or-later
// What the group filter refuses before the regular-expression library sees
// a pattern: repetition operators stacked on one another ("a**", "d*++"),
// which POSIX leaves undefined and which make the library's compiler copy
// its tree for every '+', and patterns whose repetitions would expand into
// more than pattern_node_limit nodes.  Both would let one line of the group
// file take all the memory of the machine.
#pragma once

#include <cstddef>
#include <string_view>

namespace fendlow::linker {

inline constexpr std::size_t pattern_node_limit = 100000;

// 0 when the pattern may be compiled, else the regcomp error code that
// describes the refusal (REG_BADRPT or REG_ESIZE).
int pattern_shape_error(std::string_view pattern);

}  // namespace fendlow::linker
