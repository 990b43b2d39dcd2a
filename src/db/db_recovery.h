// SPDX-License-Identifier: GPL-3.0-or-later
// Databases that the library finds inconsistent (a writer killed while the
// file grew, a damaged bucket) are recovered by the library's own recovery,
// which writes the records it can read into a new file beside the database
// (fendlow.gdb.XXXXXX) and renames it into place.  The damaged file is kept
// by the run's snapshot, taken first, until the run commits: so a run that
// fails leaves it as it was, and no copy of it outlives the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database_change.h"

namespace fendlow {

enum class Recovery { whole, records_lost };

// Recovers the database that the change holds open: the snapshot of the
// damaged file first, then the record names the recovery and the copies
// of its name that are there already, then the recovery, then the
// recovered file as a whole and its directory to disk, then the record
// names the recovered file.  The log gets one line with the counts.  Records that
// could not be read back are lost: the records of a bucket that could not
// be read at all are not even counted, which the line says.  A recovery
// that fails, that saves no record or that loses the version record is
// logged with the open message and its reason and ends the run
// (RunAbort{2}); the copies the library left are removed then, and the
// snapshot goes back with the change.
//
// A loss may be a read that failed once, not the file's: then the damaged
// file, which the snapshot keeps, goes back under the name and is
// recovered a second time (opened again with open_flags); a loss that the
// second recovery does not find the same is a failure, with the database
// as it was.
Recovery recover_database(DatabaseChange& change, int open_flags);

// The version record of the open database.  A database that the read finds
// inconsistent is recovered as above, once, and read again.
struct VersionRead {
    std::optional<std::string> value;  // none: no version record
    bool failed = false;               // the read failed (db().error_text() tells why)
    bool records_lost = false;         // a recovery could not read back every record
};
VersionRead read_version_record(DatabaseChange& change, int open_flags);

// The copies that the library's recovery writes beside the database and
// leaves when it is cut short: the database's name, a '.' and six letters
// or digits.
std::vector<std::string> recovery_copies(const std::string& db_path);

// For the converter, which does not recover: the log line that sends the
// operator to the programs that do.
void log_recovery_needed(const std::string& path);

// The message of a snapshot that could not be taken; ends the run.
[[noreturn]] void fail_snapshot(const std::string& db_file, int error);

}  // namespace fendlow
