// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/database_change.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/directory_sync.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/run_files.h"
#include "db/snapshot.h"

namespace fendlow {

// Carries one database through a run's changes in place, with the snapshot as the way back.
// begin() sets the snapshot up, restart_from_snapshot() rewinds to it, and the change ends in
// finish() once the record has committed, or else in abandon(). The flag snapshot_ ties these
// together: while it is set, this object still has a snapshot to remove or put back.
DatabaseChange::DatabaseChange(GdbmFile db, std::string path, std::string file, RunRecord& record)
    : db_(std::move(db)), path_(std::move(path)), file_(std::move(file)), record_(&record)
{
}

// The flag is taken from the source, so that its destructor, which calls abandon(), puts nothing
// back.
DatabaseChange::DatabaseChange(DatabaseChange&& other) noexcept
    : db_(std::move(other.db_)), path_(std::move(other.path_)), file_(std::move(other.file_)),
      record_(other.record_), snapshot_(std::exchange(other.snapshot_, false))
{
}

DatabaseChange& DatabaseChange::operator=(DatabaseChange&& other) noexcept
{
    if (this != &other) {
        // The change held so far is given up while file_ still names its own file.
        abandon();
        db_ = std::move(other.db_);
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        record_ = other.record_;
        snapshot_ = std::exchange(other.snapshot_, false);
    }
    return *this;
}

namespace {

// Each directory of the changes' files to disk once; 0, or the errno of
// the first failure and in failed its change.
int sync_directories(const std::vector<DatabaseChange*>& changes, DatabaseChange*& failed)
{
    std::vector<std::string> synced;
    for (DatabaseChange* change : changes) {
        const std::string directory = directory_of(change->file());
        if (std::find(synced.begin(), synced.end(), directory) != synced.end())
            continue;
        if (const int error = sync_directory(change->file())) {
            failed = change;
            return error;
        }
        synced.push_back(directory);
    }
    return 0;
}

}  // namespace

int DatabaseChange::begin(bool damaged)
{
    DatabaseChange* failed = nullptr;
    return begin_together({this}, failed, damaged);
}

int DatabaseChange::begin_together(const std::vector<DatabaseChange*>& changes, DatabaseChange*& failed,
                                   bool damaged)
{
    std::vector<DatabaseChange*> taking;
    for (DatabaseChange* change : changes)
        if (!change->snapshot_ && change->db_.is_open())
            taking.push_back(change);
    if (taking.empty())
        return 0;
    RunRecord& record = *taking.front()->record_;
    // Each snapshot's identity is in the record before its copy takes the
    // snapshot's name; where the snapshots lie in the record's directory,
    // the directory's sync after those names writes the record's too.
    // Until then no database is changed: a copy under the copy's name with
    // the identity the record gives, or no copy at all where it was made
    // without a name, is a snapshot that never took its name.
    const auto created = [&record](const std::string& file, const std::string& name) {
        std::vector<std::string>& creates = record.content().database(file)->creates;
        if (std::find(creates.begin(), creates.end(), name) == creates.end())
            creates.push_back(name);
    };
    std::vector<SnapshotCopy> copies;
    bool beside_record = true;  // every snapshot in the record's directory
    for (DatabaseChange* change : taking) {
        const std::string& file = change->file_;
        // Where the copy gets a name of its own, the record names it first.
        copies.push_back(copy_for_snapshot(change->db_, file, [&] {
            created(file, snapshot_copy_name(file));
            created(file, snapshot_name(file));
            return record.write_before_names_beside(file);
        }));
        if (const int error = copies.back().error) {
            failed = change;
            return error;
        }
        created(file, snapshot_name(file));
        RecordedDatabase& now = *record.content().database(file);
        now.before = copies.back().database;
        now.snapshot = copies.back().copy;
        now.snapshot_of_damaged = damaged;
        beside_record = beside_record && record.names_beside_record(file);
    }
    if (const int error = beside_record ? record.write_before_names_beside(taking.front()->file_) : record.write()) {
        failed = taking.front();
        return error;
    }
    // Every name, then each directory to disk once.  A snapshot whose
    // directory did not reach the disk stays with the record, for the next
    // run (its change has not begun).
    for (std::size_t i = 0; i < taking.size(); ++i) {
        if (const int error = name_snapshot(copies[i])) {
            failed = taking[i];
            return error;
        }
    }
    if (const int error = sync_directories(taking, failed))
        return error;
    for (DatabaseChange* change : taking) {
        record.named_beside_on_disk(change->file_);
        change->snapshot_ = true;
    }
    return 0;
}

int DatabaseChange::restart_from_snapshot(int open_flags)
{
    if (!snapshot_)
        return ENOENT;
    const bool damaged = record_->content().database(file_)->snapshot_of_damaged;
    db_.close();
    // Should it not go back now, the snapshot stands for the way back
    // (abandon), and with it the record.
    if (const int error = put_back_snapshot(file_, [this] { keep_alive(); }))
        return error;
    snapshot_ = false;
    db_ = GdbmFile::open(path_, open_flags);
    if (!db_.is_open())
        return errno != 0 ? errno : EIO;
    return begin(damaged);
}

bool DatabaseChange::sync()
{
    keep_alive();
    return db_.sync() && !db_.needs_recovery() && db_.opens_sound();
}

int DatabaseChange::finish()
{
    DatabaseChange* failed = nullptr;
    return finish_together({this}, failed);
}

int DatabaseChange::finish_together(const std::vector<DatabaseChange*>& changes, DatabaseChange*& failed)
{
    // Still held, so that no other program opens a database meanwhile.
    std::vector<DatabaseChange*> removed;
    int error = 0;
    for (DatabaseChange* change : changes) {
        if (!change->snapshot_)
            continue;
        change->snapshot_ = false;
        // One that cannot go is left for the next run, which finishes what
        // the record says.
        if (::unlink(snapshot_name(change->file_).c_str()) != 0) {
            if (error == 0) {
                error = errno;
                failed = change;
            }
            continue;
        }
        removed.push_back(change);
    }
    DatabaseChange* unsynced = nullptr;
    if (const int synced = sync_directories(removed, unsynced); synced != 0 && error == 0) {
        error = synced;
        failed = unsynced;
    }
    for (DatabaseChange* change : changes)
        change->db_.close();  // synced before: the close has nothing left to write
    return error;
}

void DatabaseChange::abandon()
{
    if (snapshot_ && record_->committed()) {
        snapshot_ = false;  // the next run finishes what the record says
        record_->leave_for_next_run();
    }
    if (snapshot_) {
        snapshot_ = false;
        if (const int error = put_back_snapshot(file_, [this] { keep_alive(); })) {
            log_printf("\nFehler beim Zur\x81" "cklegen der Sicherungskopie %s nach %s: %s\n",
                       snapshot_name(file_).c_str(), file_.c_str(), std::strerror(error));
            record_->leave_for_next_run();
        }
    }
    db_.close();  // a file that no longer has the name, or one that was not changed
}

void finish_change(DatabaseChange& change)
{
    finish_changes({&change});
}

void finish_changes(const std::vector<DatabaseChange*>& changes)
{
    DatabaseChange* failed = nullptr;
    if (const int error = DatabaseChange::finish_together(changes, failed))
        fail_run("\nFehler beim L\x94schen der Sicherungskopie %s: %s, Abbruch\n", snapshot_name(failed->file()).c_str(),
                 std::strerror(error));
}

void write_record(RunRecord& record)
{
    if (const int error = record.write())
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
}

}  // namespace fendlow
