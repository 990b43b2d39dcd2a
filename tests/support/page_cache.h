// SPDX-License-Identifier: GPL-3.0-or-later
// How much of a file the page cache holds, for the tests of the programs'
// files that leave the cache once they are on the disk.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fendlow::test {

// The share of the pages of bytes [from, to) of the file (to 0: its end)
// that are in the page cache, 0 to 1; -1 when it cannot be told.
inline double cached_share(const std::string& path, off_t from = 0, off_t to = 0)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status;
    double share = -1;
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        const off_t end = to > 0 && to < status.st_size ? to : status.st_size;
        void* map = ::mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const long page = ::sysconf(_SC_PAGESIZE);
            const auto pages = static_cast<size_t>((status.st_size + page - 1) / page);
            std::vector<unsigned char> resident(pages);
            if (::mincore(map, static_cast<size_t>(status.st_size), resident.data()) == 0) {
                const auto first = static_cast<size_t>(from / page), last = static_cast<size_t>((end + page - 1) / page);
                size_t in = 0;
                for (size_t i = first; i < last; ++i)
                    in += resident[i] & 1;
                share = last > first ? static_cast<double>(in) / static_cast<double>(last - first) : 0;
            }
            ::munmap(map, static_cast<size_t>(status.st_size));
        }
    }
    ::close(fd);
    return share;
}

// Whether the file system under dir lets clean pages go on request (a
// file system in memory keeps them); the tests of it skip where it does not.
inline bool drops_clean_pages(const std::string& dir)
{
    const std::string probe = dir + "/cache-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string bytes(1 << 20, 'p');
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    const bool dropped = written && cached_share(probe) < 0.1;
    ::unlink(probe.c_str());
    return dropped;
}

}  // namespace fendlow::test
