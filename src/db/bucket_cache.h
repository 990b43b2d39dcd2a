// SPDX-License-Identifier: GPL-3.0-or-later
// The library's bucket cache of a database that a pass works through.  Left
// to itself the library lets the cache grow with the database; a fixed
// size keeps the memory of a pass the same for every size of database.
#pragma once

#include "db/gdbm_file.h"

namespace fendlow {

inline constexpr int pass_cache_buckets = 100;

// A failure only leaves the library's own choice in place.
inline void set_fixed_cache(GdbmFile& db)
{
    db.set_cache_size(pass_cache_buckets);
}

}  // namespace fendlow
