// SPDX-License-Identifier: GPL-3.0-or-later
// A read or a write that the library could not make (not a key that is
// missing or present: a failure of the file, a full disk, a database that
// turned out inconsistent) ends the run: the message names the database and
// the library's reason; the owners then put back what the run changed.
#pragma once

#include "db/gdbm_file.h"

namespace fendlow {

[[noreturn]] void fail_reading(const GdbmFile& db);
[[noreturn]] void fail_writing(const GdbmFile& db);

}  // namespace fendlow
