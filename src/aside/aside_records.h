// SPDX-License-Identifier: GPL-3.0-or-later
// The records of a snapshot set aside (db/run_files.h: fendlow.gdb.snap.aside,
// .aside.2 ...) whose keys its database lacks: what a run that was cut
// short had, and the database that went on without it has not.  The sysop
// sees them, and may take them over into the database, each as it stands
// in the aside; a record the database has is never changed.
#pragma once

#include <string>

namespace fendlow::aside {

enum class Mode { diff, take };

// The database beside which the file lies as a snapshot set aside (its
// real path), or empty when the name is none of a set-aside snapshot.
std::string database_of(const std::string& aside_file);

// Lists (diff) or stores (take) the records of the aside that the
// database lacks, one line each on standard output, and a last line with
// their number.  The database directory (with its separator) is locked as
// by a run, and a night that is not settled yet is refused: its settling
// compares the database with what the night left.  Failures are one line
// on the error output; the exit status.
int compare_aside(const std::string& database_dir, const std::string& aside_file, Mode mode);

}  // namespace fendlow::aside
