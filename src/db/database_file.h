// SPDX-License-Identifier: GPL-3.0-or-later
// The file behind a database's name.  A database may live behind a
// symbolic link (on another disk, or shared with the sibling gateway): the
// programs change, snapshot, put back and replace the file the link leads
// to, beside it, and the link stays.  A file with a second hard link is
// refused: a snapshot put back or a new database would take one name away
// from it.  A dangling link is refused: a new database there would split
// the records from the file the link was meant to reach.
#pragma once

#include <string>

namespace fendlow {

struct DatabaseFile {
    std::string path;     // the name as the run was given it, for messages
    std::string file;     // the real file, links followed (it need not exist)
    std::string refusal;  // why the name cannot be used; empty when it can
};

DatabaseFile database_file(const std::string& path);

// The line of a file under the snapshot's name that no run record names:
// nobody knows what it is, and the run touches nothing.
std::string foreign_snapshot_message(const DatabaseFile& at);

// The library's text for a failed open, with the system's reason behind
// it where the library has one (a file it could not open or read):
// gdbm_error_text of db/gdbm_file.h.
std::string open_failure_text();

}  // namespace fendlow
