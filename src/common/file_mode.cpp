// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/file_mode.h"

#include <unistd.h>

#include <cerrno>

namespace fendlow {

// Sets mode and then ownership on an open file, going on after a failed step and returning the
// first errno.
int take_over_mode(int fd, const struct stat& original)
{
    const mode_t bits = original.st_mode & 07777;
    int error = 0;
    const auto attempt = [&error](bool done) {
        // Runs right after the call it judges, so errno is still that call's; a later failure does
        // not replace the first.
        if (!done && error == 0)
            error = errno;
    };
    attempt(::fchmod(fd, bits) == 0);
    if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
        attempt(::fchown(fd, original.st_uid, original.st_gid) == 0);
        struct stat given {};
        if ((bits & (S_ISUID | S_ISGID)) != 0 && ::fstat(fd, &given) == 0 && (given.st_mode & 07777) != bits)
            attempt(::fchmod(fd, bits) == 0);
    }
    return error;
}

int take_over_owner(int fd, const std::vector<std::string>& owners)
{
    for (const std::string& owner : owners) {
        struct stat status;
        if (::stat(owner.c_str(), &status) != 0)
            continue;
        if (status.st_uid == ::geteuid() && status.st_gid == ::getegid())
            return 0;
        return ::fchown(fd, status.st_uid, status.st_gid) == 0 ? 0 : errno;
    }
    return 0;
}

}  // namespace fendlow
