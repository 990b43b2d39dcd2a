// SPDX-License-Identifier: GPL-3.0-or-later
// The linker's way of opening its databases: its open flags, its mapping
// limit, its cache and its messages, and its answer to every state a file
// under a database's name can be in (the table in db_open.cpp).  Every
// refusal is logged and ends the run (RunAbort); the caller only ever gets
// an open database back.
#pragma once

#include <string>
#include <string_view>

#include "db/database_change.h"
#include "db/run_record.h"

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

struct LinkerDatabase {
    DatabaseChange change;  // open for writing; no snapshot yet unless a recovery took one
    int buffers = 0;        // the cache size that was set: the request, raised to 30 or lowered to 30
    bool records_lost = false;  // a recovery could not read back every record
};

// Opens (creates, recovers) the database at path with its version text and
// a cache of the requested number of buckets; the run's record names what
// it creates or recovers.
LinkerDatabase db_open(const std::string& path, std::string_view version, int buffers, RunRecord& record);

}  // namespace fendlow
