// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/directory_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/run_abort.h"

namespace fendlow {

std::string directory_of(const std::string& path)
{
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string(".") : path.substr(0, separator + 1);
}

void sync_directory_of(const std::string& path)
{
    const std::string directory = directory_of(path);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (synced)
        return;
    fail_run("\nFehler beim Sichern des Verzeichnisses %s: %s, Abbruch\n", directory.c_str(), std::strerror(error));
}

}  // namespace fendlow
