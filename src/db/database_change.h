// SPDX-License-Identifier: GPL-3.0-or-later
// A database that a run changes in place, and the way back.
//
// Before the first change the database is copied beside itself (its
// snapshot, db/snapshot.h).  The commit comes in two steps, so that the
// linker can commit both databases and the outfile together: sync() writes
// every change to disk while the snapshot still stands, finish() removes
// the snapshot and closes.  A change that was not finished is abandoned when
// its owner goes: the snapshot goes back over the database before the
// database is closed, so that the name holds the database as it was before
// the run, on every way out of it.
#pragma once

#include <string>

#include "db/gdbm_file.h"

namespace fendlow {

class DatabaseChange {
public:
    DatabaseChange() = default;
    DatabaseChange(GdbmFile db, std::string path);
    DatabaseChange(DatabaseChange&& other) noexcept;
    DatabaseChange& operator=(DatabaseChange&& other) noexcept;
    DatabaseChange(const DatabaseChange&) = delete;
    DatabaseChange& operator=(const DatabaseChange&) = delete;
    ~DatabaseChange() { abandon(); }

    bool is_open() const { return db_.is_open(); }
    GdbmFile& db() { return db_; }
    const GdbmFile& db() const { return db_; }
    const std::string& path() const { return path_; }

    // Takes the snapshot before the first change; once.  0, or the errno of
    // the failure (the database is then unchanged and no snapshot stands).
    int begin();

    // Every change on disk; false after the library's error (db().error_text()).
    bool sync();

    // The snapshot removed and the directory written to disk, then the
    // database closed: the change is complete.  0 or the errno of the
    // failure; the change may then be complete or not, but the database
    // is whole either way.
    int finish();

    // Gives the change up: the snapshot (if one was taken) back over the
    // database, then the database closed.  A snapshot that cannot be put
    // back is named in the log and left for the next run.  Does nothing
    // once finished.
    void abandon();

private:
    GdbmFile db_;
    std::string path_;
    bool snapshot_ = false;
};

// change.finish(), and a failure logged with the snapshot's name and the
// reason: it ends the run (RunAbort{2}).
void finish_change(DatabaseChange& change);

}  // namespace fendlow
