// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a file the one a run saw: its device and inode, its size and
// the time of its last change.  A run writes the identities of the files it
// works with into its record (db/run_record.h), and the next run compares
// them before it touches a file, so that it never takes another file of
// the same name for one of its own.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <optional>
#include <string>

namespace fendlow {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    // The same file (device and inode), unchanged since (size and time).
    bool operator==(const FileIdentity& other) const;
    bool same_file(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

FileIdentity identity_of(const struct stat& status);
// The file at path, links followed; none when there is none.
std::optional<FileIdentity> identity_at(const std::string& path);
std::optional<FileIdentity> identity_of_descriptor(int fd);

// The file at path, through every symbolic link, as an absolute path: the
// file that a run changes, and beside which it puts its own files.  none
// for a dangling link, or when the directory cannot be resolved (errno).
// A path that does not exist yet is taken as it is, its directory resolved.
std::optional<std::string> real_file(const std::string& path);

// The name with its directory resolved to an absolute path, the name
// itself kept (not followed if it is a link); the name as it is when the
// directory cannot be resolved.
std::string absolute_name(const std::string& path);

// t1 <= t2.
bool not_later(const timespec& t1, const timespec& t2);

}  // namespace fendlow
