// SPDX-License-Identifier: GPL-3.0-or-later
// Every file that a run makes beside the databases and the outfile, by its
// role, and what its existence means.  The names are built here and
// nowhere else (the outfile's side in linker/file_naming.h); no run ever
// decides from a name alone what a file is: only a run record names a file
// as its own (db/run_record.h), and whatever no record names belongs to
// somebody else and is left alone.
//
//   file (beside)              made by                     its existence means
//   fendlow.run                every run that changes       running, committed: a run is going on, or was
//     (the database directory)  anything                    cut short; what it did stands inside;
//                                                           complete: after a good night only its
//                                                           backup's length at the commit, for the next
//                                                           night (db/run_record.h)
//   fendlow.run.tmp            the record while it is       a record being written, or the record
//                              written anew (the copy)      before the last write (the spare, the next
//                                                           write's copy); the one under the record's
//                                                           name counts; removed when the run ends
//   fendlow.gdb.snap           a run that changes the       with the record: the database as it was
//                              database in place            before that run (the way back)
//   fendlow.gdb.snap.tmp       the snapshot while it is     with the record: an unfinished snapshot
//                              copied, where the file
//                              system makes no file
//                              without a name
//   fendlow.gdb.snap.aside     the next run, from a         a snapshot that could not go back safely:
//     (.aside.2, ...)          record it could not settle   the sysop's to compare, never touched again
//   fendlow.gdb.tmp            a new database under         with the record: an unfinished creation
//                              creation
//   fendlow.gdx                the rebuild (-r) and the     with the record: the new database, complete
//                              conversion                   once the record has committed
//   fendlow.gdb.XXXXXX         the library's recovery       with the record: an unfinished recovery
//   outfile.txt.tmp            the linker (the marker)      the new outfile; a night not yet complete
//   outfile.fdl                the linker (the backup)      the gateway's outfile as the night took it
//   outfile.fdl.1, .2 ...      the linker, taking over a    further inputs of a night taken over
//                              night
//   outfile.fdl.rest           the linker (.tmp while it    what a gateway appended to the backup after
//                              is copied)                   a night's commit; the next night's first input
//   outfile.fdl.done           the next run, from the       with the record: a committed night's new
//                              record of a committed night  outfile that could not take the outfile's name
//                                                           (the gateway wrote a new one); goes unchanged
//                                                           ahead of the next night's new outfile
//
// All of these lie beside the file that a link of the database's name leads
// to, on its file system; the record lies in the database directory.
#pragma once

#include <string>

namespace fendlow {

// The record of the run, in the database directory (with its separator).
std::string record_name(const std::string& database_dir);
std::string record_copy_name(const std::string& database_dir);

// Beside the database file (its real path).
std::string snapshot_name(const std::string& db_file);
std::string snapshot_copy_name(const std::string& db_file);
// The n-th free name for a snapshot set aside (n from 1).
std::string set_aside_name(const std::string& db_file, int n);
std::string new_database_name(const std::string& db_file);
// The path with its last character replaced by 'x' (fendlow.gdx).
std::string replacement_name(const std::string& db_file);

// Beside the linker's backup (as the record names it): a committed night's
// new outfile that goes ahead of the next one (outfile.fdl.done).
std::string committed_outfile_name(const std::string& backup);

}  // namespace fendlow
