// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/file_identity.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

bool FileIdentity::same_file(const FileIdentity& other) const
{
    if (inode != other.inode)
        return false;
    if (born_known() && other.born_known())
        return birth.tv_sec == other.birth.tv_sec && birth.tv_nsec == other.birth.tv_nsec;
    return device == other.device || (filesystem != 0 && filesystem == other.filesystem);
}

namespace {

timespec time_of(const statx_timestamp& t)
{
    return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

std::uint64_t filesystem_id(const struct statfs& status)
{
    std::uint32_t halves[2];
    static_assert(sizeof halves == sizeof status.f_fsid);
    std::memcpy(halves, &status.f_fsid, sizeof halves);
    return (static_cast<std::uint64_t>(halves[0]) << 32) | halves[1];
}

// fd with an empty path, or path from the working directory.
std::optional<FileIdentity> identity_by_statx(int fd, const std::string& path, int flags, bool regular_only)
{
    struct statx status;
    const char* name = fd >= 0 ? "" : path.c_str();
    if (::statx(fd >= 0 ? fd : AT_FDCWD, name, flags | (fd >= 0 ? AT_EMPTY_PATH : 0),
                STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return std::nullopt;
    if (regular_only && !S_ISREG(status.stx_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    id.inode = static_cast<ino_t>(status.stx_ino);
    id.size = static_cast<off_t>(status.stx_size);
    id.modified = time_of(status.stx_mtime);
    if ((status.stx_mask & STATX_BTIME) != 0)
        id.birth = time_of(status.stx_btime);
    struct statfs system;
    // A link itself has no file system of its own to ask: its directory's.
    if (S_ISREG(status.stx_mode) &&
        (fd >= 0 ? ::fstatfs(fd, &system) : ::statfs(path.c_str(), &system)) == 0)
        id.filesystem = filesystem_id(system);
    return id;
}

}  // namespace

std::optional<FileIdentity> identity_at(const std::string& path)
{
    return identity_by_statx(-1, path, 0, false);
}

std::optional<FileIdentity> regular_identity_at(const std::string& path)
{
    return identity_by_statx(-1, path, AT_SYMLINK_NOFOLLOW, true);
}

std::optional<FileIdentity> identity_of_descriptor(int fd)
{
    return identity_by_statx(fd, std::string(), 0, false);
}

std::optional<timespec> born_at(const std::string& path)
{
    struct statx status;
    if (path.empty() ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &status) != 0)
        return std::nullopt;
    return time_of((status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime);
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
