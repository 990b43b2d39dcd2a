// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's way through a run.  The new outfile is created first, under
// a temporary name beside the outfile, and is the marker of an unfinished
// run for as long as the gateway's messages are not under the outfile's
// name: the outfile is moved aside to its backup only once the marker
// exists, the new one takes the outfile's name only if no new outfile has
// appeared there meanwhile, and on the way back the backup returns to the
// outfile's name before the marker goes.
//
// A run that finishes the night of an interrupted one takes its backup and
// further inputs over (interrupted_run.h), makes a marker of its own (the
// old one holds nothing the inputs do not, and may belong to the gateway by
// now), and moves a new outfile of the gateway behind the further inputs.
// A new outfile that the gateway writes while the night runs is moved
// behind them too (take_in).  Once there are further inputs, the way back
// leaves every file where it is: the run's record names them, and the next
// run takes the night over.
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

    // The backup that an earlier complete night left goes, before the run's
    // record names the backup as this night's (the move would replace it).
    static void drop_old_backup(const FileNames& names);

    // Creates the new outfile exclusively (the process's own, mode 0600,
    // until give_mode), and renames the outfile to the backup name.  On
    // failure (no new outfile, or no rename) the outfile is where it was;
    // error() tells why, the caller logs it.
    Move move(const FileNames& names);

    // Takes over the interrupted night's backup and further inputs, makes a
    // new marker in place of the old one, and moves the gateway's new
    // outfile, if the night has one, to next.  On failure nothing but the
    // marker has changed.
    Move resume(const FileNames& names, const NightInputs& night, const std::string& next);

    // The gateway has written a new outfile during the run: it goes to next
    // (a name that the run's record already names), behind the inputs.
    // false (error()) when it cannot be renamed; then nothing has changed.
    bool take_in(const std::string& next);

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
    // name, then the new outfile removed.  A night with further inputs
    // (taken over, or taken in) stays as it is, for the next run.  Once.
    // If the backup cannot go back, the files stay for the next run, and
    // the log says so here: this runs on the way out, with no caller left to
    // tell.
    void restore();

private:
    enum class State { idle, marked, moved, resumed, settled };

    bool create_marker();

    State state_ = State::idle;
    std::string outfile_;
    std::string backup_;
    std::string new_outfile_;
    std::vector<std::string> inputs_;
    struct stat original_ {};
    int error_ = 0;
    bool committed_ = false;
};

}  // namespace fendlow::linker
