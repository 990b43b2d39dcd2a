// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/paths.h"

#include <cstdio>

namespace fendlow {

// Readies directory texts for a file name to be appended and probes files by opening them. An
// empty text stays empty, as a slash would make it the root directory.
void append_backslash(std::string& directory)
{
    if (directory.empty())
        return;
    const char last = directory.back();
    if (last != '\\' && last != '/')
        directory.push_back('/');
}

bool file_present(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

}  // namespace fendlow
