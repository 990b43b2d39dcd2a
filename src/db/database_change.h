// SPDX-License-Identifier: GPL-3.0-or-later
// A database that a run changes in place, and the way back.
//
// Before the first change the database is copied beside its real file (its
// snapshot, db/snapshot.h), and the run's record names the copy before it
// is made and its identity once it is on disk.  The commit is the record's
// (db/run_record.h): sync() writes every change to disk while the snapshot
// still stands, the run commits its record, and finish() removes the
// snapshot and closes.  A change that was not committed is abandoned when
// its owner goes: the snapshot goes back over the database before the
// database is closed, so that the name holds the database as it was before
// the run, on every way out of it.  A database whose file has other names
// (hard links) gets the snapshot's bytes back into that file
// (put_back_snapshot of db/snapshot.h), while the library's lock on it is
// still held.
#pragma once

#include <string>
#include <vector>

#include "db/gdbm_file.h"
#include "db/run_record.h"

namespace fendlow {

class DatabaseChange {
public:
    DatabaseChange() = default;
    // path: the database's name as the run was given it (for messages);
    // file: its real file, links followed; record: the run's own.
    DatabaseChange(GdbmFile db, std::string path, std::string file, RunRecord& record);
    DatabaseChange(DatabaseChange&& other) noexcept;
    DatabaseChange& operator=(DatabaseChange&& other) noexcept;
    DatabaseChange(const DatabaseChange&) = delete;
    DatabaseChange& operator=(const DatabaseChange&) = delete;
    ~DatabaseChange() { abandon(); }

    bool is_open() const { return db_.is_open(); }
    GdbmFile& db() { return db_; }
    const GdbmFile& db() const { return db_; }
    const std::string& path() const { return path_; }
    const std::string& file() const { return file_; }
    RunRecord& record() { return *record_; }

    // Takes the snapshot before the first change; once.  damaged: of a file
    // that is about to be recovered.  0, or the errno of the failure (the
    // database is then unchanged and no snapshot stands).
    int begin(bool damaged = false);
    // The same for several databases of one record, whose snapshots the
    // record names in one write (each copied first, then named); 0, or the
    // errno of the first failure and in failed its change.  Where a
    // snapshot took its name before the failure, its change has begun.
    static int begin_together(const std::vector<DatabaseChange*>& changes, DatabaseChange*& failed,
                              bool damaged = false);

    // The snapshot back under the name, the database opened again from it
    // (with open_flags) and a new snapshot taken of it: the change starts
    // over from the file as it was.  0 or errno.
    int restart_from_snapshot(int open_flags);

    // The record's lease renewed where it runs short (db/run_record.h).
    void keep_alive()
    {
        if (record_ != nullptr)
            record_->keep_alive();
    }

    // Every change on disk, and the library, asked, has no error pending
    // and finds the file consistent; false otherwise (db().error_text()).
    bool sync();

    // After the record's commit: the snapshot removed and the directory
    // written to disk, then the database closed.  0 or the errno of the
    // failure; the next run then finishes what the record says.
    int finish();
    // The same for several databases: every snapshot removed, then each
    // directory to disk once, then the databases closed.  0, or the errno
    // of the first failure and in failed its change.
    static int finish_together(const std::vector<DatabaseChange*>& changes, DatabaseChange*& failed);

    // Gives the change up: the snapshot (if one was taken) back over the
    // database, then the database closed.  A snapshot that cannot be put
    // back is named in the log and left, with the record, for the next run.
    // Does nothing once the record has committed.
    void abandon();

private:
    GdbmFile db_;
    std::string path_;
    std::string file_;
    RunRecord* record_ = nullptr;
    bool snapshot_ = false;
};

// change.finish(), and a failure logged with the snapshot's name and the
// reason: it ends the run (RunAbort{2}).
void finish_change(DatabaseChange& change);
// The same for several (DatabaseChange::finish_together).
void finish_changes(const std::vector<DatabaseChange*>& changes);

// The record written, or the run ended with the record's message.
void write_record(RunRecord& record);

}  // namespace fendlow
