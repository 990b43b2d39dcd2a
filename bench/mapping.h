// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping policy of the floors: a database stays mapped only while its
// file is at most a given size, as the programs keep it.
#pragma once

#include <gdbm.h>
#include <sys/stat.h>

namespace bench {

// For an open, mapped database whose file has grown past map_limit bytes:
// the mapping goes.  Cheap enough to call every thousand records.
inline void limit_mapping(GDBM_FILE db, long long map_limit)
{
    int mapped = 0;
    struct stat status;
    if (db == nullptr || gdbm_setopt(db, GDBM_GETMMAP, &mapped, sizeof mapped) != 0 || mapped == 0 ||
        ::fstat(gdbm_fdesc(db), &status) != 0 || status.st_size <= map_limit)
        return;
    int off = 0;
    gdbm_setopt(db, GDBM_SETMMAP, &off, sizeof off);
}

}  // namespace bench
