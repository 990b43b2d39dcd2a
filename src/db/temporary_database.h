// SPDX-License-Identifier: GPL-3.0-or-later
// The new database of a rebuild or a conversion, written beside the one it replaces under
// the same name with its last character turned into 'x' (fendlow.gdx).
// Unless it was completed, it is closed and removed when it goes out of
// scope; a completed one stays, also when it could not be renamed.
#pragma once

#include <string>
#include <string_view>

#include "db/gdbm_file.h"

namespace fendlow {

// The path with its last character replaced by 'x'.
std::string temporary_name(const std::string& path);

class TemporaryDatabase {
public:
    // Creates the file anew (replacing one left by an earlier run), in the
    // block size of the setting (db/block_size.h).  On
    // failure is_open() is false and gdbm_errno tells why.
    explicit TemporaryDatabase(const std::string& target);
    ~TemporaryDatabase();
    TemporaryDatabase(const TemporaryDatabase&) = delete;
    TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;

    bool is_open() const { return db_.is_open(); }

    // The run log's line for a database that could not be created, for the
    // caller to write.
    static const char* creation_failure();
    const std::string& path() const { return path_; }

    bool store(std::string_view key, std::string_view value);

    // Writes everything to disk and closes; false when that failed.
    bool complete();

    // Renames the completed database over the target in one step, so that
    // the target's name always holds a whole database; false on failure.
    // The directory is then written to disk (a failure there is logged
    // and ends the run).
    bool replace_target();

private:
    std::string target_;
    std::string path_;
    GdbmFile db_;
    bool created_ = false;
    bool completed_ = false;
};

}  // namespace fendlow
