// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/retention.h"

#include <limits>

namespace fendlow::reorg {

// Gathers the digits in a long long and tests the sum against the largest int after each one, so
// neither the multiplication nor the final cast can overflow.
std::optional<int> parse_retention(const char* text)
{
    if (*text == '\0')
        return std::nullopt;
    long long days = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        days = days * 10 + (*p - '0');
        if (days > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return static_cast<int>(days);
}

}  // namespace fendlow::reorg
