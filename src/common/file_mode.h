// SPDX-License-Identifier: GPL-3.0-or-later
// A file that takes another's place (a new outfile, a rebuilt, converted
// or remade database) takes over its permission bits, owner and group, so
// that the programs and the gateways that read it still may; a run log
// that a run makes takes the owner and group of the databases beside it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fendlow {

// Gives the file open as fd the permission bits, then the owner and group,
// of the file it takes the place of, where the process may; set-id bits
// that the change of owner cleared once more.  The bits come first, while
// the file is still the process's own (a process that may only change
// owners, as the nightly service with CAP_CHOWN, cannot change the mode of
// another user's file).  0 or the first errno.
int take_over_mode(int fd, const struct stat& original);

// Gives the file open as fd the owner and group of the first of the files
// that exists, where the process may (root making a log in the databases'
// directory leaves it to the databases' owner, whose nightly run writes
// it next).  0, or the errno of a failed change.
int take_over_owner(int fd, const std::vector<std::string>& owners);

}  // namespace fendlow
