// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged databases made in the test: a valid database with a block of
// zeros behind it (a writer killed while the file grew, which the library
// reports as needing recovery), and one with a few bytes of one bucket
// overwritten, found by trying block after block until a scan through the
// library fails in the middle.
#pragma once

#include <gdbm.h>

#include <optional>
#include <string>

#include "db/gdbm_file.h"
#include "support/test_support.h"

namespace fendlow::test {

inline std::string with_zero_block(const std::string& path)
{
    std::string bytes = read_file(path) + std::string(1024, '\0');
    write_file(path, bytes);
    return bytes;
}

// The number of keys a scan reads before the library reports an error;
// nullopt when the scan reaches the end (or the file does not open).
inline std::optional<int> keys_before_failure(const std::string& path)
{
    GdbmFile db = GdbmFile::open(path, GDBM_READER);
    if (!db.is_open())
        return std::nullopt;
    int keys = 0;
    auto key = db.first_key();
    for (; key; key = db.next_key(*key))
        ++keys;
    if (db.at_end())
        return std::nullopt;
    return keys;
}

// Overwrites 16 bytes of one bucket of the database at path so that a scan
// fails after at least min_keys keys; returns the damaged file's bytes.
inline std::string with_damaged_bucket(const std::string& path, int min_keys)
{
    const std::string whole = read_file(path);
    for (std::size_t block = 1024; block + 1024 <= whole.size(); block += 1024) {
        std::string damaged = whole;
        damaged.replace(block + 200, 16, std::string(16, '\xa5'));
        write_file(path, damaged);
        const auto keys = keys_before_failure(path);
        if (keys && *keys >= min_keys)
            return damaged;
    }
    ADD_FAILURE() << "no bucket of " << path << " could be damaged";
    write_file(path, whole);
    return whole;
}

}  // namespace fendlow::test
