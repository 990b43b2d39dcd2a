// SPDX-License-Identifier: GPL-3.0-or-later
// Opening one of the linker's databases: open for writing or create it with
// its version record, set the bucket cache, refuse another version.  Every
// failure is logged and ends the run (RunAbort); the caller only ever gets
// an open database back.
#pragma once

#include <string>
#include <string_view>

#include "db/gdbm_file.h"

namespace fendlow {

// Open flags besides GDBM_WRITER / GDBM_NEWDB that the linker adds; they
// change nothing in the file.
inline constexpr int linker_open_flags = GDBM_FAST;

// GDBM maps the whole database file into memory and maps it anew each time
// the file grows: cheaper than reads and writes while the file is small,
// dearer (and every mapped page resident) once it is large.  The linker
// keeps a database mapped only up to this size: db_open opens a larger file
// without the mapping (GDBM_NOMMAP), and db_limit_mapping turns the mapping
// off once the file has grown past it.  Neither changes the file.
inline constexpr long long mapping_limit = 2 * 1024 * 1024;

// For an open, mapped database whose file has grown past mapping_limit:
// the mapping goes.  Cheap enough to call every few hundred records.
void db_limit_mapping(GdbmFile& db);

// buffers: requested cache size in buckets, raised to 30; on return the
// count actually set.  records_lost is set when the database needed
// recovery and not every record could be read back.
GdbmFile db_open(const std::string& path, std::string_view version, int& buffers, bool& records_lost);

}  // namespace fendlow
