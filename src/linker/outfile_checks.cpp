// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/outfile_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/run_abort.h"

namespace fendlow::linker {

namespace {

// The beginning of the file that is looked at: many lines of any outfile.
constexpr std::size_t looked_at = 64 * 1024;

// A CR and no LF in the beginning of the file.
bool lone_cr_line_ends(int fd)
{
    std::vector<char> bytes(looked_at);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return std::memchr(bytes.data(), '\r', got) != nullptr && std::memchr(bytes.data(), '\n', got) == nullptr;
}

}  // namespace

void check_input(const std::string& path)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return;  // the steps that need it report it
    if (!S_ISREG(status.st_mode))
        fail_run("\nDas Outfile %s ist keine gew\x94hnliche Datei, Abbruch\n", path.c_str());
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool lone_cr = lone_cr_line_ends(fd);
    ::close(fd);
    if (lone_cr)
        fail_run("\nDie Zeilen des Outfiles %s enden mit CR statt mit CR LF, Abbruch\n", path.c_str());
}

void require_readable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    if (errno == ENOENT)
        return;  // the steps that need it report it
    fail_run("\nDer Lauf kann %s nicht lesen: die Datei braucht Leserecht f\x81r den Benutzer des Laufs, Abbruch\n"
             "Grund: %s\n",
             path.c_str(), std::strerror(errno));
}

}  // namespace fendlow::linker
