// SPDX-License-Identifier: GPL-3.0-or-later
// Databases that were left damaged: a writer killed while the file grew
// leaves one the library reports as needing recovery, a creation killed
// before the library wrote its header leaves a file of no bytes at all.
#pragma once

#include <string>

#include "db/gdbm_file.h"

namespace fendlow {

// Opens the database for writing (GDBM_WRITER and flags).  One that needs
// recovery is recovered with gdbm_recover, which keeps the damaged file
// beside it (path.~1~, or the next free number), and opened again; the
// counts and the kept file's name go into the log in one line.  A recovery
// that fails is logged with the library's reason and throws RunAbort; the
// file is then left as it was.  Any other failure of the open comes back
// as a database that is not open, gdbm_errno telling why.  lost is set
// when the recovery could not read back every record.
GdbmFile open_recovering(const std::string& path, int flags, bool& lost);

// Recovers an open database in place, the damaged file kept as above;
// the log gets the line of the counts, or, when the library could not
// recover it, a line with its reason (the file is then left as it was).
// lost: records or buckets could not be read back.
bool recover(GdbmFile& db, const std::string& path, bool& lost);

// For the programs that do not recover: the log line that sends the
// operator to one that does.
void log_recovery_needed(const std::string& path);

// True for a regular file of no bytes: a database whose creation was
// killed, taken for a missing one.
bool is_empty_file(const std::string& path);

// The log line of an empty file that is created anew.
void log_empty_database(const std::string& path);

}  // namespace fendlow
