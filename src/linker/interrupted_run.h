// SPDX-License-Identifier: GPL-3.0-or-later
// What an interrupted run can leave beside the outfile, read from its
// marker, the new outfile's temporary name.
#pragma once

#include "linker/file_naming.h"

namespace fendlow::linker {

// Settles what is unambiguous, in one log line each: a marker without a
// backup (nothing was moved, or the backup went back) is removed; a marker
// that is a second name of the outfile (the commit was made) is removed; a
// marker with a backup and no outfile puts the backup back.  A marker with
// both a backup and an outfile ends the run (RunAbort{2}), as does a
// backup that cannot go back; nothing is changed then.
void settle_interrupted_run(const FileNames& names);

}  // namespace fendlow::linker
