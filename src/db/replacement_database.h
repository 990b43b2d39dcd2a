// SPDX-License-Identifier: GPL-3.0-or-later
// The new database of a rebuild or a conversion, written beside the real
// file it replaces under the same name with its last character turned into
// 'x' (fendlow.gdx, db/run_files.h).  The run's record names it before it
// is made; once it is complete and on disk, the record commits with its
// identity, and the file takes the database's name.  Unless it was
// completed, it is closed and removed when it goes out of scope.
#pragma once

#include <string>
#include <string_view>

#include "db/gdbm_file.h"
#include "db/run_record.h"

namespace fendlow {

class ReplacementDatabase {
public:
    // Creates the file anew (replacing one left by an earlier run), in the
    // block size of the setting (db/block_size.h).  On failure is_open()
    // is false and gdbm_errno tells why (the record could not be written:
    // the library's file error).
    ReplacementDatabase(const std::string& target, RunRecord& record);
    ~ReplacementDatabase();
    ReplacementDatabase(const ReplacementDatabase&) = delete;
    ReplacementDatabase& operator=(const ReplacementDatabase&) = delete;

    bool is_open() const { return db_.is_open(); }

    // The run log's line for a database that could not be created, for the
    // caller to write.
    static const char* creation_failure();
    const std::string& path() const { return path_; }

    bool store(std::string_view key, std::string_view value);

    // Gives it the old file's mode, owner and group (where the process
    // may), writes the whole file to disk, closes it and writes its
    // directory to disk; false when that failed.
    bool complete();

    // The commit: the record says the new database is complete, with its
    // identity; false (errno) when the record could not be written.
    bool commit(const FileIdentity& target_before);

    // Renames the committed database over the target in one step, so that
    // the target's name always holds a whole database; false on failure.
    // The directory is then written to disk (a failure there is logged
    // and ends the run).
    bool replace_target();

private:
    std::string target_;
    std::string path_;
    RunRecord* record_;
    GdbmFile db_;
    bool created_ = false;
    bool completed_ = false;
};

}  // namespace fendlow
