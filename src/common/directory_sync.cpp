// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/directory_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/run_abort.h"

namespace fendlow {

// Cuts the directory out of a path, opens and flushes it, and passes an errno upward until the
// outermost function turns it into the end of the run.
std::string directory_of(const std::string& path)
{
    const auto separator = path.rfind('/');
    // The slash is kept, so "/x" gives "/" and not an empty name.
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
}

int sync_directory(const std::string& path)
{
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is saved here because close may overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

void sync_directory_of(const std::string& path)
{
    if (const int error = sync_directory(path))
        fail_run("\nFehler beim Sichern des Verzeichnisses %s: %s, Abbruch\n", directory_of(path).c_str(),
                 std::strerror(error));
}

}  // namespace fendlow
