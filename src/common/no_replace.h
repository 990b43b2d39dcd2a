// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming a file to a name that must not be taken: a file that someone
// else has put there in the meantime is never overwritten.
#pragma once

namespace fendlow {

// Renames from to to unless to exists (then false with errno EEXIST).
// renameat2 with RENAME_NOREPLACE where the file system has it, else link
// and unlink, which leave both names for a moment.  false with errno set on
// any failure.
bool rename_no_replace(const char* from, const char* to);

// Whether both paths name the same file (the moment between link and
// unlink above).
bool same_file(const char* first, const char* second);

}  // namespace fendlow
