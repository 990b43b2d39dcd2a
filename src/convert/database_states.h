// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's answer to every state a file under a database's name can
// be in (db/db_state.h): the table in database_states.cpp.  The converter
// changes no database in place: whatever it does not convert stays byte
// for byte as it was.
#pragma once

#include <string>
#include <string_view>

#include "db/database_file.h"

namespace fendlow::convert {

enum class Verdict {
    convert,            // the older layout: to be converted
    already_converted,  // logged; a conversion that succeeded before
    refused,            // logged; a failed conversion
};

// Looks at the database's file, target version in hand, and logs the
// message of every verdict other than convert.
Verdict judge_database(const DatabaseFile& at, std::string_view version);

}  // namespace fendlow::convert
