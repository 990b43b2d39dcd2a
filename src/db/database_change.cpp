// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/database_change.h"

#include <cstring>
#include <utility>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/snapshot.h"

namespace fendlow {

DatabaseChange::DatabaseChange(GdbmFile db, std::string path) : db_(std::move(db)), path_(std::move(path)) {}

DatabaseChange::DatabaseChange(DatabaseChange&& other) noexcept
    : db_(std::move(other.db_)), path_(std::move(other.path_)), snapshot_(std::exchange(other.snapshot_, false))
{
}

DatabaseChange& DatabaseChange::operator=(DatabaseChange&& other) noexcept
{
    if (this != &other) {
        abandon();
        db_ = std::move(other.db_);
        path_ = std::move(other.path_);
        snapshot_ = std::exchange(other.snapshot_, false);
    }
    return *this;
}

int DatabaseChange::begin()
{
    if (snapshot_ || !db_.is_open())
        return 0;
    if (const int error = take_snapshot(db_, path_))
        return error;
    snapshot_ = true;
    return 0;
}

bool DatabaseChange::sync()
{
    return db_.sync();
}

int DatabaseChange::finish()
{
    int error = 0;
    if (snapshot_) {
        // Still held, so that no other run takes the snapshot for a leftover.
        error = remove_snapshot(path_);
        snapshot_ = false;
    }
    db_.close();  // synced before: the close has nothing left to write
    return error;
}

void DatabaseChange::abandon()
{
    if (snapshot_) {
        snapshot_ = false;
        if (const int error = put_back_snapshot(path_))
            log_printf("\nFehler beim Zur\x81" "cklegen der Sicherungskopie %s nach %s: %s\n",
                       snapshot_name(path_).c_str(), path_.c_str(), std::strerror(error));
    }
    db_.close();  // a file that no longer has the name, or one that was not changed
}

void finish_change(DatabaseChange& change)
{
    if (const int error = change.finish())
        fail_run("\nFehler beim L\x94schen der Sicherungskopie %s: %s, Abbruch\n", snapshot_name(change.path()).c_str(),
                 std::strerror(error));
}

}  // namespace fendlow
