// SPDX-License-Identifier: GPL-3.0-or-later
// One pass of the reorganiser over one database: open it, check its
// version, honour the reorganisation period, remove the expired records (in
// place, or by a rebuild with -r) and write the new DB_LastReorg.
#pragma once

#include "db/database_pass.h"
#include "db/run_record.h"
#include "reorg/settings.h"

namespace fendlow::reorg {

// The pass over the database in the settings' directory, with its
// retention of -t or -f.  Returns when the pass is complete or the period
// test skipped it: true when the database needed recovery and the recovery
// could not read back every record (its log line tells how many were
// lost).  Every failure is logged and throws RunAbort; the database is
// then as it was before the pass (its snapshot goes back) and closed.
bool reorg_database(const Settings& settings, const DatabasePass& pass, RunRecord& record);

}  // namespace fendlow::reorg
