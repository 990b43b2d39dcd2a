// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot of a database: a copy of its file that a run takes before it
// changes the database in place, beside the real file as fendlow.gdb.snap.
// Where the file system can, the copy is made as a file without a name in
// that directory, written to disk, and given the snapshot's name by a link
// (which replaces nothing); a run cut short while it copies leaves nothing
// behind.  Elsewhere it is made as fendlow.gdb.snap.tmp, written to disk and
// renamed (neither name replaces a file that is there).  The run's record
// names the snapshot and its identity once the copy is on disk, before the
// copy takes the snapshot's name (db/database_change.h), and a copy made
// under the copy's name before the copy begins: the sync of the directory
// after the snapshot takes its name writes the record's name too.  Only a
// record ever puts a snapshot back (db/settle.h).
#pragma once

#include <functional>
#include <string>

#include "db/file_identity.h"
#include "db/gdbm_file.h"

namespace fendlow {

// Another process has the database open: it holds the library's lock on
// the file.
bool held_by_another(const std::string& db_path);

// A snapshot is taken in two steps, so that a run names every snapshot in
// one write of its record between them: copy_for_snapshot copies the file
// of the open database beside its real file db_file (a reflink where the
// file system has them), with its permission bits and, where the process
// may, its owner, onto the disk; once the record names the copy with its
// identities, name_snapshot gives it the snapshot's name (a rename or a
// link keeps them), and the caller writes the directory to disk.
//
// The copy of a snapshot on disk, not yet under the snapshot's name.
// Going without its name, it takes the copy along.
class SnapshotCopy {
public:
    SnapshotCopy() = default;
    SnapshotCopy(SnapshotCopy&& other) noexcept;
    SnapshotCopy& operator=(SnapshotCopy&&) = delete;
    SnapshotCopy(const SnapshotCopy&) = delete;
    ~SnapshotCopy();

    int error = 0;            // 0, or the errno of the failure
    FileIdentity database{};  // the database as it was copied
    FileIdentity copy{};      // the snapshot as it will be under its name

private:
    friend SnapshotCopy copy_for_snapshot(const GdbmFile& db, const std::string& db_file,
                                          const std::function<int()>& announce_copy);
    friend int name_snapshot(SnapshotCopy& made);
    std::string db_file_;
    int unnamed_ = -1;         // the copy without a name
    bool named_copy_ = false;  // the copy under the copy's name
};

// The copy.  announce_copy, if given, is called before a copy is made
// under the copy's name (where the file system makes no file without a
// name); its failure (its errno) fails the copy.  A file under the copy's
// name fails it with EEXIST: it is none of the run's.
SnapshotCopy copy_for_snapshot(const GdbmFile& db, const std::string& db_file,
                               const std::function<int()>& announce_copy = {});
// The copy under the snapshot's name; 0 or errno.
int name_snapshot(SnapshotCopy& made);

// The database's file has more names than this one (hard links).
bool has_other_names(const std::string& db_file);

// The snapshot back under the database's name, the directory to disk; 0 or
// errno.  The snapshot is renamed over the database, unless the database's
// file has other names (a sibling reading it through a hard link): then
// its bytes are copied back into that same file, so that every name sees
// the database as it was, the file is written to disk with the snapshot's
// time of last change, and only then the snapshot goes.  A copy cut short
// leaves the snapshot whole, for the next run to copy again.  renew is
// called before the copy and between its steps, so that the copy falls
// within the lease of the record that names the snapshot.
int put_back_snapshot(const std::string& db_file, const std::function<void()>& renew = {});

// The snapshot removed, the directory to disk; 0 or errno.
int remove_snapshot(const std::string& db_file);

// The room a snapshot of the database at path takes on its file system:
// nothing where the file system shares the blocks of a copy (a reflink),
// else the file's size.
unsigned long long snapshot_room(const std::string& db_path);

}  // namespace fendlow
