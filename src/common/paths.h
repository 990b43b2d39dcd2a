// SPDX-License-Identifier: GPL-3.0-or-later
// Directory texts of the command line, and the files found in them.
#pragma once

#include <string>

namespace fendlow {

// Appends the path separator '/' unless the text is empty or already ends
// in a backslash or a slash.
void append_backslash(std::string& directory);

// True when the file at path can be opened for reading.
bool file_present(const std::string& path);

}  // namespace fendlow
