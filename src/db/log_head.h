// SPDX-License-Identifier: GPL-3.0-or-later
// The lines that follow the start stamp in the log of every program: the
// library's version text and the database directory, and a warning for a
// block size setting (db/block_size.h) that cannot be used.
#pragma once

#include <string>

namespace fendlow {

void log_database_head(const std::string& database_dir);

}  // namespace fendlow
