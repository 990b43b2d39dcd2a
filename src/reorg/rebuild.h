// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuild mode (-r): the records that stay are copied into a new database
// beside the old one, which then takes the old one's name.
#pragma once

#include <cstdint>
#include <string>

#include "db/gdbm_file.h"
#include "reorg/counters.h"

namespace fendlow::reorg {

// Copies every record of db (opened from path) that does not expire at the
// cut-off, byte for byte, adds a new DB_LastReorg and renames the new
// database over path.  Every failure, a failed read of db included, is
// logged and throws RunAbort; until the rename the database at path is
// unchanged, and a new database not yet renamed is removed.
Counters rebuild_database(const GdbmFile& db, const std::string& path, std::uint32_t cutoff);

}  // namespace fendlow::reorg
