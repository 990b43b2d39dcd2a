// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's way through a run.  The new outfile is created first, under
// a temporary name beside the outfile, and is the marker of an unfinished
// run for as long as the gateway's messages are not under the outfile's
// name: the outfile is moved aside to its backup only once the marker
// exists, the new one takes the outfile's name only if no new outfile has
// appeared there meanwhile, and on the way back the backup returns to the
// outfile's name before the marker goes.
#pragma once

#include <sys/stat.h>

#include <string>

#include "linker/file_naming.h"

namespace fendlow::linker {

class BackupMove {
public:
    enum class Move { done, no_marker, not_renamed };
    enum class Commit { done, outfile_appeared, failed };

    BackupMove() = default;
    BackupMove(const BackupMove&) = delete;
    BackupMove& operator=(const BackupMove&) = delete;
    ~BackupMove() { restore(); }

    // Removes the backup an earlier complete run left, creates the new
    // outfile exclusively with the outfile's permission bits and owner, and
    // renames the outfile to the backup name.  On failure (no new outfile,
    // or no rename) the outfile is where it was; the caller logs it.
    Move move(const FileNames& names);

    // The outfile's status before the move (its time serves -T).
    const struct stat& original() const { return original_; }

    // The new outfile is complete and on disk: it takes the outfile's name,
    // and the directory is written to disk.  A new outfile that appeared
    // during the run is not overwritten: then all three files stay as they
    // are.  The caller logs a failure; after Commit::failed the owner
    // restores.
    Commit commit();

    // Puts the backup back under the outfile's name, then removes the new
    // outfile; once.  If the backup cannot go back, the new outfile stays
    // as the marker of the interrupted run, and the log says so here: this
    // runs on the way out, with no caller left to tell.
    void restore();

private:
    enum class State { idle, marked, moved, settled };

    bool create_marker();

    State state_ = State::idle;
    std::string outfile_;
    std::string backup_;
    std::string new_outfile_;
    struct stat original_ {};
};

}  // namespace fendlow::linker
