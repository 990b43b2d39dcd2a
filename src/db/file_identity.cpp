// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/file_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/directory_sync.h"

namespace fendlow {

// Takes identities from a path or an open descriptor and resolves paths to absolute names. The
// stat-based functions all build their result through identity_of(), so identities from either
// source can be compared. real_file() follows a link at the end of the path, while absolute_name()
// resolves the directory alone.
bool FileIdentity::operator==(const FileIdentity& other) const
{
    return same_file(other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

FileIdentity identity_of(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

std::optional<FileIdentity> identity_at(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return identity_of(status);
}

std::optional<FileIdentity> identity_of_descriptor(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return identity_of(status);
}

namespace {

std::optional<std::string> resolved(const std::string& path)
{
    // With a null buffer realpath() allocates the result, which is released below once it is
    // copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return std::nullopt;
    std::string text(real);
    std::free(real);
    return text;
}

}  // namespace

std::optional<std::string> real_file(const std::string& path)
{
    struct stat link;
    // lstat() succeeds on a dangling link, so such a link fails in resolved() and is not mistaken
    // for a file still to be created.
    if (::lstat(path.c_str(), &link) == 0)
        return resolved(path);  // none for a dangling link
    if (errno != ENOENT)
        return std::nullopt;
    // Not there yet: its directory, resolved, and its name.
    if (!resolved(directory_of(path)))
        return std::nullopt;
    return absolute_name(path);
}

std::string absolute_name(const std::string& path)
{
    const auto dir = resolved(directory_of(path));
    if (!dir)
        return path;
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The root directory already ends in a slash: "/x.db" stays "/x.db" and does not become
    // "//x.db".
    return *dir + (dir->back() == '/' ? "" : "/") + name;
}

bool not_later(const timespec& t1, const timespec& t2)
{
    return t1.tv_sec < t2.tv_sec || (t1.tv_sec == t2.tv_sec && t1.tv_nsec <= t2.tv_nsec);
}

}  // namespace fendlow
