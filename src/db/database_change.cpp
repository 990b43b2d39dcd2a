// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/database_change.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/run_files.h"
#include "db/snapshot.h"

namespace fendlow {

DatabaseChange::DatabaseChange(GdbmFile db, std::string path, std::string file, RunRecord& record)
    : db_(std::move(db)), path_(std::move(path)), file_(std::move(file)), record_(&record)
{
}

DatabaseChange::DatabaseChange(DatabaseChange&& other) noexcept
    : db_(std::move(other.db_)), path_(std::move(other.path_)), file_(std::move(other.file_)),
      record_(other.record_), snapshot_(std::exchange(other.snapshot_, false))
{
}

DatabaseChange& DatabaseChange::operator=(DatabaseChange&& other) noexcept
{
    if (this != &other) {
        abandon();
        db_ = std::move(other.db_);
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        record_ = other.record_;
        snapshot_ = std::exchange(other.snapshot_, false);
    }
    return *this;
}

int DatabaseChange::begin(bool damaged)
{
    if (snapshot_ || !db_.is_open())
        return 0;
    // The snapshot's identity is in the record before the copy takes the
    // snapshot's name; where the snapshot lies in the record's directory,
    // the directory's sync after that name writes both.  Until then the
    // database is not changed: a copy under the copy's name with the
    // identity the record gives, or no copy at all where it was made
    // without a name, is a snapshot that never took its name.
    const auto created = [this](const std::string& name) {
        std::vector<std::string>& creates = record_->content().database(file_)->creates;
        if (std::find(creates.begin(), creates.end(), name) == creates.end())
            creates.push_back(name);
    };
    const auto announce_copy = [this, &created] {
        // Named before it is made, as the unfinished copy.
        created(snapshot_copy_name(file_));
        created(snapshot_name(file_));
        return record_->write_before_names_beside(file_);
    };
    const Snapshot taken = take_snapshot(
        db_, file_,
        [this, damaged, &created](const Snapshot& copied) {
            created(snapshot_name(file_));
            RecordedDatabase& now = *record_->content().database(file_);
            now.before = copied.database;
            now.snapshot = copied.copy;
            now.snapshot_of_damaged = damaged;
            return record_->write_before_names_beside(file_);
        },
        announce_copy);
    if (taken.error != 0)
        return taken.error;
    record_->named_beside_on_disk(file_);
    snapshot_ = true;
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
    int error = 0;
    if (snapshot_) {
        // Still held, so that no other program opens the database meanwhile.
        error = remove_snapshot(file_);
        snapshot_ = false;
    }
    db_.close();  // synced before: the close has nothing left to write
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
    if (const int error = change.finish())
        fail_run("\nFehler beim L\x94schen der Sicherungskopie %s: %s, Abbruch\n", snapshot_name(change.file()).c_str(),
                 std::strerror(error));
}

void write_record(RunRecord& record)
{
    if (const int error = record.write())
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
}

}  // namespace fendlow
