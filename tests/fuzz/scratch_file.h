// SPDX-License-Identifier: GPL-3.0-or-later
// A file in /tmp that a fuzz target rewrites for every input.
#pragma once

#include <unistd.h>

#include <string>

inline const std::string& scratch_path()
{
    static const std::string path = [] {
        char name[] = "/tmp/fendlow-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        return std::string(name);
    }();
    return path;
}
