// SPDX-License-Identifier: GPL-3.0-or-later
// The keys of the expired records of an in-place pass, gathered in a
// temporary file while the scan runs and read back after it, so that memory
// does not grow with the database and nothing is deleted during the scan.
//
// One key per line: an ID key as its text, a CRC key as its number in
// lower-case hexadecimal without leading zeros.  A key that cannot stand so
// on a line (an ID key holding a 0 byte or a line feed, a CRC key that is not
// 4 bytes long) is written as a 0 byte followed by all its bytes in
// hexadecimal; no key of the plain form begins with a 0 byte.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "db/database_pass.h"

namespace fendlow::reorg {

class DeletionList {
public:
    // Creates the file in the directory named by TMPDIR, else TEMP, else the
    // system's temporary directory; it is gone once the list is closed or the
    // process ends.  See is_open().
    explicit DeletionList(DbKind kind);
    ~DeletionList();
    DeletionList(const DeletionList&) = delete;
    DeletionList& operator=(const DeletionList&) = delete;

    bool is_open() const { return file_ != nullptr; }

    void add(std::string_view key);

    // Ends the writing and goes back to the first line; false when anything
    // could not be written (the list is then incomplete).
    bool finish_writing();

    // The next listed key, and the line's text for messages; the end of
    // the list, or a read that failed (never taken for the end).
    enum class Next { key, end, failed };
    Next next(std::string& key, std::string& text);

private:
    void add_escaped(std::string_view key);

    DbKind kind_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    char* line_ = nullptr;
    std::size_t line_capacity_ = 0;
};

}  // namespace fendlow::reorg
