// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fendlow {

bool rename_no_replace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the flag: link refuses an existing name as well.
    if (::link(from, to) != 0)
        return false;
    ::unlink(from);
    return true;
}

bool same_file(const char* first, const char* second)
{
    struct stat a, b;
    return ::lstat(first, &a) == 0 && ::lstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace fendlow
