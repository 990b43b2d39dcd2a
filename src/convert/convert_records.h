// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of one database from the older record layout to the
// current one.
#pragma once

#include <string>
#include <string_view>

#include "db/run_record.h"

namespace fendlow::convert {

// Converts the database at path into the current layout with the target
// version ("150" for the ID database, "151" for the CRC database, whose
// keys become 4-byte serials).  Every record is copied into a temporary
// database beside it (the path with its last character replaced by 'x'),
// which, once the run's record has committed, takes the database's place by
// a rename; the database itself is never changed before that.  True when the file now holds the current
// layout, converted by this call or found so; every outcome stands in the
// run log.
bool convert_records(const std::string& path, std::string_view version, RunRecord& record);

}  // namespace fendlow::convert
