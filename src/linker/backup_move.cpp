// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/backup_move.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/directory_sync.h"
#include "common/file_mode.h"
#include "common/runlog.h"
#include "linker/no_replace.h"

namespace fendlow::linker {

namespace {

// The old outfile's mode, owner and group, or a warning why not.
void take_over_mode(int fd, const struct stat& original, const std::string& from, const std::string& to)
{
    const int error = fendlow::take_over_mode(fd, original);
    if (error != 0)
        log_printf("Warnung: Rechte, Besitzer und Gruppe von %s lassen sich nicht auf %s \x81" "bertragen: %s\n",
                   from.c_str(), to.c_str(), std::strerror(error));
}

}  // namespace

bool BackupMove::create_marker()
{
    const int fd = ::open(new_outfile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    state_ = State::marked;
    ::close(fd);
    // The marker reaches the disk before the outfile leaves its name.
    sync_directory_of(new_outfile_);
    return true;
}

BackupMove::Move BackupMove::move(const FileNames& names)
{
    outfile_ = names.outfile;
    backup_ = names.backup;
    new_outfile_ = names.new_outfile;
    inputs_ = {backup_};
    if (::stat(outfile_.c_str(), &original_) != 0) {
        error_ = errno;
        return Move::not_renamed;
    }
    // No marker: a backup here is that of a complete run, and so are the
    // further inputs beside it.  Gone now, a backup beside the marker
    // always means an unfinished run.
    ::unlink(backup_.c_str());
    struct stat further;
    for (int n = 1; ::lstat(further_input(names, n).c_str(), &further) == 0; ++n)
        ::unlink(further_input(names, n).c_str());
    if (!create_marker())
        return Move::no_marker;
    if (std::rename(outfile_.c_str(), backup_.c_str()) != 0) {
        error_ = errno;
        return Move::not_renamed;
    }
    state_ = State::moved;
    return Move::done;
}

BackupMove::Move BackupMove::resume(const FileNames& names, const NightInputs& night)
{
    outfile_ = names.outfile;
    backup_ = names.backup;
    new_outfile_ = names.new_outfile;
    inputs_ = {backup_};
    inputs_.insert(inputs_.end(), night.further.begin(), night.further.end());
    if (::stat(backup_.c_str(), &original_) != 0) {
        error_ = errno;
        return Move::not_renamed;
    }
    if (night.takes_outfile) {
        const std::string next = further_input(names, static_cast<int>(night.further.size()) + 1);
        if (!rename_no_replace(outfile_.c_str(), next.c_str())) {
            error_ = errno;
            return Move::not_renamed;
        }
        moved_outfile_ = next;
        inputs_.push_back(next);
    }
    // Resumed before the directory is synced: a failure there moves the
    // gateway's outfile back.
    state_ = State::resumed;
    if (night.takes_outfile)
        sync_directory_of(moved_outfile_);
    return Move::done;
}

void BackupMove::give_mode(int fd) const
{
    take_over_mode(fd, original_, outfile_, new_outfile_);
}

BackupMove::Commit BackupMove::commit()
{
    if (rename_no_replace(new_outfile_.c_str(), outfile_.c_str())) {
        state_ = State::settled;
        sync_directory_of(outfile_);
        return Commit::done;
    }
    error_ = errno;
    if (errno == EEXIST) {
        state_ = State::settled;
        return Commit::outfile_appeared;
    }
    return Commit::failed;
}

void BackupMove::remove_inputs()
{
    for (const std::string& input : inputs_)
        ::unlink(input.c_str());
}

void BackupMove::restore()
{
    const State state = state_;
    state_ = State::settled;
    switch (state) {
    case State::moved:
        if (!rename_no_replace(backup_.c_str(), outfile_.c_str())) {
            log_printf("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\n", backup_.c_str(),
                       outfile_.c_str());
            return;
        }
        [[fallthrough]];
    case State::marked:
        ::unlink(new_outfile_.c_str());
        return;
    case State::resumed:
        // The marker, the backup and the further inputs stay for the next
        // run; only what this run moved goes back.
        if (!moved_outfile_.empty() && !rename_no_replace(moved_outfile_.c_str(), outfile_.c_str()))
            log_printf("\nFehler beim Zur\x81" "ckbenennen von %s\n nach %s\n", moved_outfile_.c_str(),
                       outfile_.c_str());
        return;
    case State::idle:
    case State::settled:
        return;
    }
}

}  // namespace fendlow::linker
