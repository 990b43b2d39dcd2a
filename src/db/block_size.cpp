// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/block_size.h"

#include <cstdlib>
#include <cstring>

namespace fendlow {

namespace {

constexpr const char* setting_name = "FENDLOW_BLOCK_SIZE";

// The value of a text of decimal digits that is a power of two from 1024
// to 65536, else 0.
int usable_block_size(const char* text)
{
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5)
        return 0;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
    }
    for (int size = 1024; size <= 65536; size *= 2)
        if (value == size)
            return value;
    return 0;
}

}  // namespace

int new_database_block_size()
{
    static const int size = [] {
        const int chosen = usable_block_size(std::getenv(setting_name));
        return chosen != 0 ? chosen : default_block_size;
    }();
    return size;
}

const char* unusable_block_size_setting()
{
    const char* text = std::getenv(setting_name);
    if (text == nullptr || *text == '\0' || usable_block_size(text) != 0)
        return nullptr;
    return text;
}

}  // namespace fendlow
