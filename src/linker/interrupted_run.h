// SPDX-License-Identifier: GPL-3.0-or-later
// What an interrupted night left beside the outfile, settled from the run's
// record (db/run_record.h) and never from a name alone: a file named like
// the marker or a further input that no record names is somebody else's,
// and is left alone.
#pragma once

#include <string>
#include <vector>

#include "db/run_record.h"
#include "linker/file_naming.h"

namespace fendlow::linker {

// The night this run is to thread.
struct NightInputs {
    // An unfinished night's backup and further inputs (file_naming.h) are
    // taken over: this run threads the backup and then the further inputs
    // into a new marker of its own.  Otherwise the night is the outfile
    // alone.
    bool resumed = false;
    std::vector<std::string> further;
    // The gateway has written a new outfile since: it becomes the next
    // further input (BackupMove::resume).
    bool takes_outfile = false;
};

// The outfile's side of a night that did not commit, as the record carried
// it to this run (own: outfile_unfinished, the marker, the backup and the
// inputs that night had named before it made them; db/settle.h), settled in
// one step with one log line: no backup (nothing was moved, or it went
// back): the marker is removed; the backup and nothing else: it is put back
// under the outfile's name and the marker removed; the backup with further
// inputs or a new outfile: taken over (one log line naming the files).  With
// no such night in the record a file under the marker's name is refused
// with its line.  A carried night of another outfile is refused and stays
// carried (a run with -n does not call this: the night stays carried).  A
// failure ends the run (RunAbort{2}).
NightInputs settle_interrupted_run(const FileNames& names, RunContent& own);

// The night's further input with the lowest number whose name is free.
std::string free_further_input(const FileNames& names);

}  // namespace fendlow::linker
