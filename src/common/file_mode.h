// SPDX-License-Identifier: GPL-3.0-or-later
// A file that replaces another takes over its permission bits, owner and
// group: the new outfile, a rebuilt or converted database, a database
// created anew beside an empty file.
#pragma once

#include <sys/stat.h>

namespace fendlow {

// Gives the file open as fd the mode, owner and group of original: the
// permission bits first, while the file is still the process's own (a
// process that may only change owners, as the nightly service with
// CAP_CHOWN, cannot change the mode of another user's file), then owner and
// group where the process may give them away; set-id bits that the change
// of owner cleared are set again.  0, or the errno of the first step that
// failed.
int take_over_mode(int fd, const struct stat& original);

}  // namespace fendlow
