// SPDX-License-Identifier: GPL-3.0-or-later
// GDBM maps the whole database file into memory and maps it anew each time
// the file grows: cheaper than reads and writes while the file is small,
// dearer (and every mapped page resident) once it is large.  The linker
// keeps a database mapped only up to this size: it opens a larger file
// without the mapping (mapping_flag), and db_limit_mapping turns the
// mapping off once the file has grown past it.  Neither changes the file.
#pragma once

#include <string>

#include "db/gdbm_file.h"

namespace fendlow::linker {

inline constexpr long long mapping_limit = 2 * 1024 * 1024;

// GDBM_NOMMAP for a file past the mapping limit, else 0.
int mapping_flag(const std::string& file);

// For an open, mapped database whose file has grown past mapping_limit:
// the mapping goes.  Cheap enough to call every few hundred records.
void db_limit_mapping(GdbmFile& db);

}  // namespace fendlow::linker
