// SPDX-License-Identifier: GPL-3.0-or-later
// The linker's answer to every state a file under a database's name can be
// in (db/db_state.h): the table in database_states.cpp, with the linker's
// open flags, its cache and its messages; the opening itself is
// db/current_database.h.  Every refusal is logged and ends the run
// (RunAbort); the caller only ever gets an open database back.
#pragma once

#include <string>
#include <string_view>

#include "db/database_change.h"
#include "db/run_record.h"

namespace fendlow::linker {

// Open flags besides GDBM_WRITER / GDBM_NEWDB that the linker adds; they
// change nothing in the file.
inline constexpr int linker_open_flags = GDBM_FAST;

struct LinkerDatabase {
    DatabaseChange change;  // open for writing; no snapshot yet unless a recovery took one
    int buffers = 0;        // the cache size that was set: the request, raised to 30 or lowered to 30
    bool records_lost = false;  // a recovery could not read back every record
};

// Opens (creates, recovers) the database at path with its version text and
// a cache of the requested number of buckets; the run's record names what
// it creates or recovers.  A file past the mapping limit is opened without
// the mapping (linker/database_mapping.h).
LinkerDatabase db_open(const std::string& path, std::string_view version, int buffers, RunRecord& record);

}  // namespace fendlow::linker
