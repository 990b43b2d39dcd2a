// SPDX-License-Identifier: GPL-3.0-or-later
// A gateway that keeps the outfile open goes on writing into the backup
// while the run reads it.  What it appended after the reader met the end is
// carried over unchanged, so that the next run does not replace a backup
// that holds messages nobody read.
#pragma once

#include "linker/line_file.h"

namespace fendlow::linker {

// Copies every byte that the reader's file holds beyond the point where
// the reader met its end into the writer; the number of bytes copied, or
// -1 after a read error.
long copy_backup_growth(LFILE* reader, LFILE* writer);

}  // namespace fendlow::linker
