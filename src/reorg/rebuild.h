// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuild mode (-r): the records that stay are copied into a new database
// beside the old one, which then takes the old one's name.
#pragma once

#include <cstdint>
#include <string>

#include "db/database_change.h"
#include "reorg/counters.h"

namespace fendlow::reorg {

// Copies every record of the database that does not expire at the
// cut-off, byte for byte, adds a new DB_LastReorg, commits the run's record
// and renames the new database over the database's file.  Every failure, a
// failed read of the database included, is logged and throws RunAbort;
// until the commit the database is unchanged, and a new database not yet
// committed is removed.
Counters rebuild_database(DatabaseChange& change, std::uint32_t cutoff);

}  // namespace fendlow::reorg
