// SPDX-License-Identifier: GPL-3.0-or-later
// One pass of the reorganiser over one database: open it, check its
// version, honour the reorganisation period, remove the expired records (in
// place, or by a rebuild with -r) and write the new DB_LastReorg.
#pragma once

#include <string>

#include "db/database_pass.h"

namespace fendlow::reorg {

// Returns when the pass is complete or the period test skipped it; every
// failure is logged and throws RunAbort after the database has been closed.
void reorg_database(const std::string& path, const DatabasePass& pass, int retention_days, bool check_period,
                    int period_days, bool rebuild);

}  // namespace fendlow::reorg
