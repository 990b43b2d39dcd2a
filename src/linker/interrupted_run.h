// SPDX-License-Identifier: GPL-3.0-or-later
// What an interrupted run left beside the outfile, read from its marker,
// the new outfile's temporary name, and how this run finishes that night.
#pragma once

#include <string>
#include <vector>

#include "linker/file_naming.h"

namespace fendlow::linker {

// The night this run is to thread.
struct NightInputs {
    // An unfinished run's marker and backup are taken over: this run
    // threads the backup and then the further inputs (file_naming.h) into
    // the marker.  Otherwise the night is the outfile alone.
    bool resumed = false;
    std::vector<std::string> further;
    // The gateway has written a new outfile since: it becomes the next
    // further input (BackupMove::resume).
    bool takes_outfile = false;
};

// Settles what is done in one step, each in one log line: a marker without
// a backup (nothing was moved, or the backup went back) is removed; a
// marker that is a second name of the outfile (the commit was made) is
// removed; a marker with a backup and nothing else puts the backup back
// under the outfile's name.  A marker with a backup and further inputs or a
// new outfile is taken over (one log line naming the files).  A leftover
// that cannot be removed or put back ends the run (RunAbort{2}).
NightInputs settle_interrupted_run(const FileNames& names);

}  // namespace fendlow::linker
