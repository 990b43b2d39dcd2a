// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>

#include "common/directory_sync.h"
#include "common/run_abort.h"

namespace fendlow {

namespace {

// Adds up the planned bytes per device number, then compares each sum with the room statvfs
// reports and ends the run at the first shortfall. The directory kept here is both the path to ask
// about and the name shown in the message.
struct FileSystem {
    std::string directory;  // the first directory of a need on it
    unsigned long long needed = 0;
};

}  // namespace

void require_space(const std::vector<SpaceNeed>& needs)
{
    std::map<dev_t, FileSystem> file_systems;
    for (const SpaceNeed& need : needs) {
        const std::string directory = directory_of(need.path);
        struct stat status;
        if (::stat(directory.c_str(), &status) != 0)
            continue;
        // The first need on a device creates its entry with a sum of 0; needs of 3 MB and 5 MB
        // there add up to 8 MB.
        FileSystem& fs = file_systems[status.st_dev];
        if (fs.directory.empty())
            fs.directory = directory;
        fs.needed += need.bytes;
    }
    for (const auto& [device, fs] : file_systems) {
        struct statvfs room;
        if (::statvfs(fs.directory.c_str(), &room) != 0)
            continue;
        // f_bavail leaves out blocks reserved for privileged users and counts in units of
        // f_frsize.
        const unsigned long long free_bytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
        if (free_bytes < fs.needed)
            fail_run("\nAuf dem Dateisystem von %s sind nur %llu KB frei, der Lauf braucht %llu KB, Abbruch\n",
                     fs.directory.c_str(), free_bytes / 1024, (fs.needed + 1023) / 1024);
    }
}

unsigned long long file_size(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_size) : 0;
}

}  // namespace fendlow
