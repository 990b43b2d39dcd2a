// SPDX-License-Identifier: GPL-3.0-or-later
// The block size of the databases that the programs make: a new database,
// a rebuild and a conversion.  The library writes it into the file's header
// and every reader takes it from there; an existing database keeps the
// block size it was made with.  1024 unless FENDLOW_BLOCK_SIZE names
// another power of two from 1024 to 65536.
#pragma once

namespace fendlow {

inline constexpr int default_block_size = 1024;

// The setting, read once; an unusable value counts as the default.
int new_database_block_size();

// The text of FENDLOW_BLOCK_SIZE when it is set but unusable, for the
// warning in the log; nullptr otherwise.
const char* unusable_block_size_setting();

}  // namespace fendlow
