// SPDX-License-Identifier: GPL-3.0-or-later
// In-place mode: the expired records are deleted from the database itself,
// after a scan that gathers their keys in a deletion list.
#pragma once

#include <cstdint>
#include <string>

#include "db/database_change.h"
#include "db/database_pass.h"
#include "reorg/counters.h"

namespace fendlow::reorg {

// Lists every record that expires at the cut-off, deletes the listed keys
// once the scan is over and stores a new DB_LastReorg.  A key that is no
// longer there is logged and the pass goes on; a deletion or a stamp that
// the library cannot write, a deletion list that cannot be made, written or
// read back to its end, and a scan that fails are logged and throw
// RunAbort (the caller's snapshot then puts the database back as it was).
Counters expire_in_place(DatabaseChange& change, DbKind kind, std::uint32_t cutoff);

}  // namespace fendlow::reorg
