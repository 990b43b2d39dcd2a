// SPDX-License-Identifier: GPL-3.0-or-later
// Room on the file systems that a run is going to write to, asked for
// before the run changes anything: a disk that is full already is a
// refusal to start, not a failure in the middle.
#pragma once

#include <string>
#include <vector>

namespace fendlow {

// So many bytes are to be written into the directory that holds path.
struct SpaceNeed {
    std::string path;
    unsigned long long bytes = 0;
};

// The needs that fall on one file system are added up.  Where one has
// less room than that, the log names its directory, the room it has and
// the room the run needs, and the run ends (RunAbort{2}).  A file system
// that cannot be asked is not held against the run.
void require_space(const std::vector<SpaceNeed>& needs);

// Bytes of a file, 0 when there is none.
unsigned long long file_size(const std::string& path);

}  // namespace fendlow
