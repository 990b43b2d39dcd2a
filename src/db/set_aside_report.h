// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshots set aside beside a database (db/run_files.h) that are still
// on disk.  Nothing removes them but the sysop, so a good night names each
// one with its size and its age until they are gone: a copy that nobody
// looks at must not pile up unseen.
#pragma once

#include <string>

namespace fendlow {

// One line in the run log for each snapshot set aside beside the database
// at path (the file a link there leads to), in the order of their names.
void log_set_aside_snapshots(const std::string& db_path);

}  // namespace fendlow
