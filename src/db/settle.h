// SPDX-License-Identifier: GPL-3.0-or-later
// What a run that was cut short left beside its databases, settled from
// its record alone (db/run_record.h) by the next run of any program, under
// the lock of the database directory and before that run changes anything.
//
// A record that is not obeyed here (written in another directory, a link,
// damaged: db/run_record.h) ends the run with its line, nothing touched.
// A complete record is carried on as it is.
//
// A record that did not commit is undone: every snapshot it names goes back
// over its database, through a link (the link stays), provided the snapshot
// is still exactly the one the run took and the database has not been
// written since the run's lease ended (by its change time); every file it made beside a
// database goes, if it is still the one it made.  Where that cannot be
// known, nothing is guessed: the snapshot is set aside under a name of its
// own (db/run_files.h), the log tells the sysop what to compare, and the run
// ends with status 2 once the rest is settled.
//
// A record that committed is finished: its snapshots go, and the new
// database of a rebuild or conversion takes the database's name.
#pragma once

#include "db/run_record.h"

namespace fendlow {

// Settles the databases of the record; false when a snapshot had to be set
// aside (logged).  A file that cannot be renamed or removed ends the run
// (RunAbort{2}) with the record left for the next run.  record: the
// settling run's, through which the left record is written anew where a
// step needs a lease of its own (RunRecord::write_left).
bool settle_databases(const LeftRecord& left, RunRecord& record);

// A committed linker run's new outfile takes the outfile's name where it
// has not yet; where the gateway has written a new outfile meanwhile it
// is renamed to the name of a complete new outfile (db/run_files.h), which
// the next linker night copies, unchanged, ahead of its own: true then.
// The inputs go under -k.
bool finish_outfile(const RunContent& committed);

// The file at path is the committed night's new outfile (by its identity).
bool is_new_outfile(const RunContent& committed, const std::string& path);

// At the start of every run, under the lock of the database directory:
// the record of an earlier run settled as above (one log line for each
// step) and removed.  A record that cannot be read, a snapshot set aside
// and every failure end the run (RunAbort{2}).
void settle_left_run(RunRecord& record);

// The lock of the database directory taken for the run, or the run ended
// with the line that another run is going on there.
void lock_database_directory(RunRecord& record, const std::string& database_dir, const std::string& program);

// A file of the record was made by the run: it was born between the run's
// start and the end of its last lease.
bool made_by_run(const std::string& path, const LeftRecord& left);

}  // namespace fendlow
