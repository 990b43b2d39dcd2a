// SPDX-License-Identifier: GPL-3.0-or-later
// A rename, a new file or a removal is durable only once the directory
// that holds the name has reached the disk.
#pragma once

#include <string>

namespace fendlow {

// The directory part of a path, with its separator; "." for a bare name.
// Only '/' separates: a backslash is part of a file name here (it serves
// as a separator only where the backup's name is built).
std::string directory_of(const std::string& path);

// Writes the directory that holds path to disk; 0, or the errno of the
// failure.
int sync_directory(const std::string& path);

// The same; a failure is logged and ends the run (RunAbort{2}).
void sync_directory_of(const std::string& path);

}  // namespace fendlow
