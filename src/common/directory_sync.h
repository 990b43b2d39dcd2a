// SPDX-License-Identifier: GPL-3.0-or-later
// A rename is durable only once the directory that holds the name has
// reached the disk.
#pragma once

#include <string>

namespace fendlow {

// The directory part of a path, with its separator; "." for a bare name.
std::string directory_of(const std::string& path);

// Writes the directory that holds path to disk.  A failure is logged and
// ends the run (RunAbort{2}).
void sync_directory_of(const std::string& path);

}  // namespace fendlow
