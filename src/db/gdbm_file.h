// SPDX-License-Identifier: GPL-3.0-or-later
// An owner for one open GDBM database.  Every value the library hands out
// is copied into a string of ours and released at once.
#pragma once

#include <gdbm.h>

#include <optional>
#include <string>
#include <string_view>

namespace fendlow {

// The outcome of a store: a three-way switch.
enum class StoreResult { error, duplicate, stored };

class GdbmFile {
public:
    GdbmFile() = default;
    GdbmFile(const GdbmFile&) = delete;
    GdbmFile& operator=(const GdbmFile&) = delete;
    GdbmFile(GdbmFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_))
    {
        other.handle_ = nullptr;
    }
    GdbmFile& operator=(GdbmFile&& other) noexcept;
    ~GdbmFile() { close(); }

    // gdbm_open with mode 0664 and no fatal-error function.  The block size
    // counts only for a file that GDBM_NEWDB makes; an existing database
    // keeps its own.  On failure the result is not open and gdbm_errno
    // (with the system's error, gdbm_error_text) tells why.
    //
    // The library opens the file first and locks it afterwards; a database
    // renamed over the name in between (a rebuild, a conversion) would leave
    // us holding the old, unlinked file.  So once it is open and locked, the
    // file is compared with the one under the name, and opened again while
    // they differ.
    static GdbmFile open(const std::string& path, int flags, int block_size = 1024);

    bool is_open() const { return handle_ != nullptr; }
    GDBM_FILE handle() const { return handle_; }

    // gdbm_setopt(GDBM_CACHESIZE); false on failure.
    bool set_cache_size(int buckets);

    std::optional<std::string> fetch(std::string_view key) const;
    // GDBM_INSERT (replace = false) or GDBM_REPLACE.
    StoreResult store(std::string_view key, std::string_view value, bool replace);
    bool remove(std::string_view key);

    // Key iteration in the library's order.  After nullopt (here and from
    // fetch), at_end() tells the end of the database, or a key that is not
    // there, from a failure of the library.
    std::optional<std::string> first_key() const;
    std::optional<std::string> next_key(std::string_view key) const;
    // A miss after which the library finds the file inconsistent (it could
    // not write a bucket it had to give up) is a failure, not the end.
    bool at_end() const { return last_error() == GDBM_ITEM_NOT_FOUND && !needs_recovery(); }

    // The library's error code of the last call on this database, and its
    // text (for a database that is not open, gdbm_error_text).
    gdbm_error last_error() const;
    const char* error_text() const;

    // The library found the file inconsistent (a writer killed while the
    // file grew, a damaged bucket): nothing more can be read or written
    // until gdbm_recover has made it whole.
    bool needs_recovery() const;

    // Writes every change to the file and the whole file to disk: the
    // library's sync, then an fsync of its descriptor.  The library's own
    // sync of a mapped database reaches only the part its mapping covers;
    // what it wrote with write(2) beside the mapping (the file its
    // recovery makes, the tail of a file that grew past the mapping) and
    // the file's size reach the disk with the fsync.  false when either
    // failed (a failed fsync is the library's file sync error).
    bool sync();

    // The file as the next program to open it finds it: it opens, and the
    // library does not find it inconsistent.  A failed system call inside
    // the library (a seek while the mapped file grows) can leave the file
    // damaged while this handle reports neither an error nor a need of
    // recovery; only a fresh open sees it.
    bool opens_sound() const;

    // The file name the database was opened under.
    const std::string& name() const { return path_; }

    // Closes the database; true when the library reported no error.
    // Closing a database that is not open does nothing and succeeds.
    bool close();

private:
    GdbmFile(GDBM_FILE handle, const std::string& path) : handle_(handle), path_(handle != nullptr ? path : "") {}
    bool is_under_name(const std::string& path) const;
    GDBM_FILE handle_ = nullptr;
    std::string path_;
};

// The library's text for the current gdbm_errno; after a failed open for
// which the library names a system error, that error's text behind a colon
// ("File open error: Permission denied").
const char* gdbm_error_text();

}  // namespace fendlow
