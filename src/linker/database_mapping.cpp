// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/database_mapping.h"

#include <sys/stat.h>

namespace fendlow::linker {

// Chooses between mapped and plain access to a GDBM file by its size, at opening and again as it
// grows; exactly 2097152 bytes still counts as small. A file that stat cannot find gets 0.
int mapping_flag(const std::string& file)
{
    struct stat status;
    return ::stat(file.c_str(), &status) == 0 && status.st_size > mapping_limit ? GDBM_NOMMAP : 0;
}

void db_limit_mapping(GdbmFile& db)
{
    if (!db.is_open())
        return;
    int mapped = 0;
    // Once the mapping is off, later calls end here and skip the fstat.
    if (gdbm_setopt(db.handle(), GDBM_GETMMAP, &mapped, sizeof mapped) != 0 || mapped == 0)
        return;
    struct stat status;
    if (::fstat(gdbm_fdesc(db.handle()), &status) != 0 || status.st_size <= mapping_limit)
        return;
    // Should the library refuse, the database just stays mapped.
    int off = 0;
    gdbm_setopt(db.handle(), GDBM_SETMMAP, &off, sizeof off);
}

}  // namespace fendlow::linker
