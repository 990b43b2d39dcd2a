// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's way through a run.  The new outfile is created first, under
// a temporary name beside the outfile, and is the marker of an unfinished
// run for as long as the gateway's messages are not under the outfile's
// name: the outfile is moved aside to its backup only once the marker
// exists, the new one takes the outfile's name only if no new outfile has
// appeared there meanwhile, and on the way back the backup returns to the
// outfile's name before the marker goes.
//
// A run that finishes the night of an interrupted one takes its marker and
// backup over (interrupted_run.h), moves a new outfile of the gateway
// behind the further inputs, and on the way back only moves that one back.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "linker/file_naming.h"
#include "linker/interrupted_run.h"

namespace fendlow::linker {

class BackupMove {
public:
    enum class Move { done, no_marker, not_renamed };
    enum class Commit { done, outfile_appeared, failed };

    BackupMove() = default;
    BackupMove(const BackupMove&) = delete;
    BackupMove& operator=(const BackupMove&) = delete;
    ~BackupMove() { restore(); }

    // Removes the backup (and further inputs) that an earlier complete run
    // left, creates the new outfile exclusively (the process's own, mode
    // 0600, until give_mode), and renames the outfile to the backup name.
    // On failure (no new outfile, or no rename) the outfile is where it
    // was; error() tells why, the caller logs it.
    Move move(const FileNames& names);

    // Takes over the interrupted run's marker and backup, and moves the
    // gateway's new outfile, if the night has one, behind the further
    // inputs.  On failure (not_renamed) nothing has changed.
    Move resume(const FileNames& names, const NightInputs& night);

    // What the run reads, in this order: the backup, then the further inputs.
    const std::vector<std::string>& inputs() const { return inputs_; }

    // The night's outfile as the gateway left it (its time serves -T): the
    // outfile before the move, or the backup of the interrupted run.
    const struct stat& original() const { return original_; }

    int error() const { return error_; }

    // Gives the new outfile, open as fd and written, the permission bits,
    // owner and group of the night's outfile; a warning in the log where
    // the process may not.  Only now: a file that belongs to the gateway
    // may be one the process can no longer open.
    void give_mode(int fd) const;

    // The new outfile is complete and on disk: it takes the outfile's name,
    // and the directory is written to disk.  A new outfile that appeared
    // during the run is not overwritten: then all the files stay as they
    // are, which the next run takes over.  The caller logs a failure; after
    // Commit::failed the owner restores.
    Commit commit();

    // The run's record has committed: from now on nothing goes back, and
    // what the run leaves undone is the next run's to finish.
    void committed() { committed_ = true; }

    // After the commit: the backup and the further inputs go (-k).
    void remove_inputs();

    // Puts the night back as it was: the backup back under the outfile's
    // name, then the new outfile removed; or, for a night taken over, the
    // gateway's outfile back under its name.  Once.  If that cannot be
    // done, the files stay for the next run, and the log says so here: this
    // runs on the way out, with no caller left to tell.
    void restore();

private:
    enum class State { idle, marked, moved, resumed, settled };

    bool create_marker();

    State state_ = State::idle;
    std::string outfile_;
    std::string backup_;
    std::string new_outfile_;
    std::vector<std::string> inputs_;
    std::string moved_outfile_;  // the further input this run made of the gateway's outfile
    struct stat original_ {};
    int error_ = 0;
    bool committed_ = false;
};

}  // namespace fendlow::linker
