// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/numbers.h"

namespace fendlow {

// Gathers the digits in unsigned arithmetic, where overflow wraps by definition, and turns signed
// only at the end: "4294967295" gives -1, "-5x" gives -5.
std::int32_t parse_number(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

}  // namespace fendlow
