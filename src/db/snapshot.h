// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot of a database: a copy of its file that a run takes before it
// changes the database in place, beside it as fendlow.gdb.snap (copied as
// fendlow.gdb.snap.tmp, written to disk, then renamed).  It exists only
// while the database beside it may be half-written: the run removes it once
// its changes are on disk, and whoever finds it otherwise (the run itself
// after a failure, or the next run of any of the programs after a kill or a
// power cut) puts it back over the database, so that the name holds the
// database as it was before that run.
//
// The snapshot of a database that another process holds open belongs to a
// run that is still going on: it is never touched then.
#pragma once

#include <string>

#include "db/gdbm_file.h"

namespace fendlow {

std::string snapshot_name(const std::string& db_path);

// Another process has the database open: it holds the library's lock on
// the file.
bool held_by_another(const std::string& db_path);

// Copies the file of the open database beside it (a reflink where the file
// system has them), with its permission bits and, where the process may,
// its owner; the copy reaches the disk, then its name and the directory.
// 0, or the errno of the failure (nothing is left behind then).
int take_snapshot(const GdbmFile& db, const std::string& db_path);

// The snapshot back over the database, the directory to disk; 0 or errno.
int put_back_snapshot(const std::string& db_path);

// The snapshot removed, the directory to disk; 0 or errno.
int remove_snapshot(const std::string& db_path);

// At the start of every run, for each of the two databases, unless another
// process holds it: a snapshot is put back; an unfinished copy of a
// snapshot and an unfinished new database (db/new_database.h) are removed,
// and so are the unfinished copies of a recovery by the library
// (db/db_recovery.h) that the run which left the snapshot made.  Each is
// one line in the log; a failure ends the run (RunAbort{2}).
void settle_leftovers(const std::string& db_path);

}  // namespace fendlow
