// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganiser's answer to every state a file under a database's name
// can be in (db/db_state.h): the table in database_states.cpp.
#pragma once

#include <string>
#include <string_view>

#include "db/database_change.h"
#include "db/run_record.h"

namespace fendlow::reorg {

struct PassDatabase {
    DatabaseChange change;      // open for writing, its version checked
    bool records_lost = false;  // a recovery could not read back every record
};

// Opens (recovers, or makes anew) the database for a pass; every refusal
// is logged and ends the run (RunAbort) with the file as it was.
PassDatabase open_for_pass(const std::string& path, std::string_view version, RunRecord& record);

}  // namespace fendlow::reorg
