// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a file the one a run saw: its inode on its file system, its
// size and the time of its last change.  A run writes the identities of the
// files it works with into its record (db/run_record.h), and the next run
// compares them before it touches a file, so that it never takes another
// file of the same name for one of its own.
//
// The device number alone does not name a file system for long: a reboot
// may number the devices anew (LVM, btrfs subvolumes, NFS mounts), and the
// inode is then the same file under another device number.  So the
// identity also keeps what stays: the file's birth time where the file
// system keeps one, and the file system's own id (statfs), where it has
// one.  Two identities name the same file when their inodes are equal and
// their birth times are (an inode number given again to a new file has
// another birth time); without a birth time on both sides, when the device
// or the file system's id is the same.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace fendlow {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec birth{};              // 0 where the file system keeps none, or it was not asked
    std::uint64_t filesystem = 0;  // the file system's id (statfs f_fsid); 0 where unknown

    // The same file (above), unchanged since (size and time).
    bool operator==(const FileIdentity& other) const;
    bool same_file(const FileIdentity& other) const;
    bool born_known() const { return birth.tv_sec != 0 || birth.tv_nsec != 0; }
};

// The file at path, links followed; none when there is none.
std::optional<FileIdentity> identity_at(const std::string& path);
// The file at path itself (a link is not followed), if it is a regular
// file; none otherwise.
std::optional<FileIdentity> regular_identity_at(const std::string& path);
std::optional<FileIdentity> identity_of_descriptor(int fd);
// When the file at path itself (a link is not followed) came to be: its
// birth time where the file system keeps one, else the last change of its
// inode; none when there is no such file.
std::optional<timespec> born_at(const std::string& path);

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
