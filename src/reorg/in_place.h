// SPDX-License-Identifier: GPL-3.0-or-later
// In-place mode: the expired records are deleted from the database itself,
// after a scan that gathers their keys in a deletion list.
#pragma once

#include <cstdint>
#include <string>

#include "db/gdbm_file.h"
#include "db/database_pass.h"
#include "reorg/figures.h"

namespace fendlow::reorg {

// Lists every record that expires at the cut-off, deletes the listed keys
// once the scan is over and stores a new DB_LastReorg.  A key that cannot be
// deleted and a stamp that cannot be stored are logged and the pass goes on;
// a deletion list that cannot be made or written, and a scan that fails,
// are logged and throw RunAbort with the database unchanged.
Figures expire_in_place(GdbmFile& db, const std::string& path, DbKind kind, std::uint32_t cutoff);

}  // namespace fendlow::reorg
