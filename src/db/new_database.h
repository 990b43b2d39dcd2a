// SPDX-License-Identifier: GPL-3.0-or-later
// A database made anew, never half made under its name: it is written as
// fendlow.gdb.tmp beside the real file with nothing but its version record
// (the run's record names it first), written to disk, given the owner,
// group and mode of the file it replaces, renamed over its name and the
// directory written to disk; then it is opened under its name like any
// other.
#pragma once

#include <string>
#include <string_view>

#include "db/database_file.h"
#include "db/gdbm_file.h"
#include "db/run_record.h"

namespace fendlow {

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

// Replaces whatever stands under the real file of a database's name
// (nothing, a file of no bytes, a database without any record) with a new
// database of the version, in the block size of the setting
// (db/block_size.h), and opens it under the name.
NewDatabase create_database(const DatabaseFile& at, std::string_view version, int flags, RunRecord& record);

}  // namespace fendlow
