// SPDX-License-Identifier: GPL-3.0-or-later
// What the run refuses to read before it changes anything: a night's input
// that is no regular file (a pipe would hold the run once the outfile had
// been moved aside), and one whose lines end in a lone CR (the whole file
// would be read as one line); and what an earlier night left that the run
// may not read.
#pragma once

#include <string>

namespace fendlow::linker {

// Looks at the file at path, if there is one; a refusal is logged and ends
// the run (RunAbort{2}).
void check_input(const std::string& path);

// A file that an earlier night left for this one to read (its backup, a
// further input, a complete new outfile) opens for reading; where it does
// not, the log names the file and the right it needs, and the run ends
// (RunAbort{2}) before anything changes.
void require_readable(const std::string& path);

}  // namespace fendlow::linker
