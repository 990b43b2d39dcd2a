// SPDX-License-Identifier: GPL-3.0-or-later
// The file behind a database's name.  A database may live behind a
// symbolic link (on another disk, or shared with the sibling gateway): the
// programs change, snapshot, put back and replace the file the link leads
// to, beside it, and the link stays.  A file with more than one name (hard
// links, a sibling reading it under a name of its own) is changed in place
// as any other, and a snapshot goes back into that same file
// (db/snapshot.h), so that every name sees the night or the file as it
// was; only a rebuild or a conversion, which replace the file, leave the
// other names with the old one, and say so (log_other_names_keep_old).  A
// dangling link is refused: a new database there would split the records
// from the file the link was meant to reach.
#pragma once

#include <string>

namespace fendlow {

struct DatabaseFile {
    std::string path;     // the name as the run was given it, for messages
    std::string file;     // the real file, links followed (it need not exist)
    std::string refusal;  // why the name cannot be used; empty when it can
};

DatabaseFile database_file(const std::string& path);

// The names of the open file besides one (its hard links); 0 when it has no
// other, or is no regular file.
unsigned long other_names(int fd);

// The line of a database whose file a rebuild or a conversion has replaced
// while the old file had other names (names: how many); nothing for 0.
void log_other_names_keep_old(const std::string& path, unsigned long names);

// The line of a file under the snapshot's name that no run record names:
// nobody knows what it is, and the run touches nothing.
std::string foreign_snapshot_message(const DatabaseFile& at);

// The library's text for a failed open, with the system's reason behind
// it where the library has one (a file it could not open or read):
// gdbm_error_text of db/gdbm_file.h.
std::string open_failure_text();

}  // namespace fendlow
