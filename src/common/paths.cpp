// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/paths.h"

namespace fendlow {

void append_backslash(std::string& directory)
{
    if (directory.empty())
        return;
    const char last = directory.back();
    if (last != '\\' && last != '/')
        directory.push_back('/');
}

}  // namespace fendlow
