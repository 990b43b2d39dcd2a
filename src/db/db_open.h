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
extern int linker_open_flags;

// buffers: requested cache size in buckets, raised to 30; on return the
// count actually set.
GdbmFile db_open(const std::string& path, std::string_view version, int& buffers);

}  // namespace fendlow
