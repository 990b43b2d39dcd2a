// SPDX-License-Identifier: GPL-3.0-or-later
// Telling layout and version of a database from its version record: the
// 10-byte key "DB_Version" with FF FF FF FF and the version text in the
// current layout, the 11-byte key with a text ending in "#100" or "#101"
// in the older one.
#pragma once

#include <string_view>

#include "db/gdbm_file.h"

namespace fendlow::convert {

enum class VersionVerdict {
    already_converted,  // current layout, the target version: nothing to do
    later_version,      // current layout, a later version: refused
    earlier_version,    // current layout, an earlier version: converted as it is
    old_layout,         // older layout: converted without its version and reorganisation records
    defective,          // no usable version record
    wrong_database,     // older layout, but neither version 100 nor 101
};

// The verdict on the value of a current-layout version record: its text from
// the fifth byte on, compared byte for byte (as unsigned bytes) with the
// target; a value shorter than 4 bytes is defective.
VersionVerdict judge_current_version(std::string_view value, std::string_view target);

// The verdict on the value of an old-layout version record: the text behind
// its first '#' must be exactly "100" or "101".
VersionVerdict judge_old_version(std::string_view value);

// Reads the version records of the database and logs the message of every
// verdict that ends the conversion.
VersionVerdict check_version(const GdbmFile& db, std::string_view target);

}  // namespace fendlow::convert
