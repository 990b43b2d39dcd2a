// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/backup_move.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/directory_sync.h"
#include "common/runlog.h"
#include "common/no_replace.h"
#include "common/file_mode.h"

namespace fendlow::linker {

namespace {

// A warning where the process may not give them.
void give_outfile_mode(int fd, const struct stat& original, const std::string& from, const std::string& to)
{
    if (const int error = take_over_mode(fd, original))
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

void BackupMove::drop_old_backup(const FileNames& names)
{
    ::unlink(names.backup.c_str());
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
    if (!create_marker())
        return Move::no_marker;
    if (std::rename(outfile_.c_str(), backup_.c_str()) != 0) {
        error_ = errno;
        return Move::not_renamed;
    }
    state_ = State::moved;
    return Move::done;
}

BackupMove::Move BackupMove::resume(const FileNames& names, const NightInputs& night, const std::string& next)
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
    // The old marker is never opened again: it may be the gateway's by now.
    if (::unlink(new_outfile_.c_str()) != 0 && errno != ENOENT) {
        error_ = errno;
        return Move::no_marker;
    }
    if (!create_marker())
        return Move::no_marker;
    if (night.takes_outfile) {
        if (!rename_no_replace(outfile_.c_str(), next.c_str())) {
            error_ = errno;
            return Move::not_renamed;
        }
        inputs_.push_back(next);
        sync_directory_of(next);
    }
    state_ = State::resumed;
    return Move::done;
}

bool BackupMove::take_in(const std::string& next)
{
    if (!rename_no_replace(outfile_.c_str(), next.c_str())) {
        error_ = errno;
        return false;
    }
    inputs_.push_back(next);
    state_ = State::resumed;
    sync_directory_of(next);
    return true;
}

void BackupMove::give_mode(int fd) const
{
    give_outfile_mode(fd, original_, outfile_, new_outfile_);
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
    if (committed_)
        return;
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
        // The marker, the backup and the further inputs stay, named by the
        // run's record, for the next run to take over.
    case State::idle:
    case State::settled:
        return;
    }
}

}  // namespace fendlow::linker
