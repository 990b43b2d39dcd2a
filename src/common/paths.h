// SPDX-License-Identifier: GPL-3.0-or-later
// Directory texts of the command line.
#pragma once

#include <string>

namespace fendlow {

// Appends the path separator '/' unless the text is empty or already ends
// in a backslash or a slash.
void append_backslash(std::string& directory);

}  // namespace fendlow
