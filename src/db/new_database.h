// SPDX-License-Identifier: GPL-3.0-or-later
// A database made anew, never half made under its name: it is written as
// fendlow.gdb.tmp with nothing but its version record, written to disk,
// renamed over its name and the directory written to disk; then it is
// opened under its name like any other.
#pragma once

#include <string>
#include <string_view>

#include "db/gdbm_file.h"

namespace fendlow {

// Where a new database is written before it takes its name.
std::string new_database_name(const std::string& path);

struct NewDatabase {
    enum class Failure {
        none,
        in_use,           // another writer holds the new file or, once renamed, the database
        version_not_stored,
        other,            // reason tells
    };
    GdbmFile db;  // open for writing (GDBM_WRITER and the flags) unless failure
    Failure failure = Failure::none;
    std::string reason;  // the library's or the system's text
};

// Replaces whatever stands under path (nothing, a file of no bytes, a
// database without any record) with a new database of the version, in the
// block size of the setting (db/block_size.h).
NewDatabase create_database(const std::string& path, std::string_view version, int flags);

}  // namespace fendlow
