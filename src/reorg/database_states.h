// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganiser's answer to every state a file under a database's name
// can be in (db/db_state.h): the table in database_states.cpp, with the
// reorganiser's fixed cache and its messages; the opening itself is
// db/current_database.h.
#pragma once

#include <string>
#include <string_view>

#include "db/current_database.h"
#include "db/run_record.h"

namespace fendlow::reorg {

// Opens (recovers, or makes anew) the database for a pass, open for
// writing with its version checked; every refusal is logged and ends the
// run (RunAbort) with the file as it was.
CurrentDatabase open_for_pass(const std::string& path, std::string_view version, RunRecord& record);

}  // namespace fendlow::reorg
