// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/run_files.h"
#include "db/snapshot.h"

namespace fendlow {

namespace {

// Sorts a database path into one DbState without writing to it. classify() tries the cheap signs
// first: a snapshot beside the path, then what stat() says of the file. Only then does it open the
// database and pass it to by_version_record(), which looks for the current version record, the
// older one, then a key of whatever kind. The two *_version_state() functions judge a record's
// value alone and need no open database.
std::string_view up_to_nul(std::string_view bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// A read of the database that failed, not for want of the key.
DbFinding failed_read(const GdbmFile& db)
{
    return {db.needs_recovery() ? DbState::needs_recovery : DbState::unreadable, db.error_text()};
}

DbFinding by_version_record(const GdbmFile& db, std::string_view expected)
{
    // The order decides: a current version record wins over an older one in the same database, and
    // first_key() is asked only when both are absent.
    if (const auto current = db.fetch(version_key))
        return {current_version_state(*current, expected), {}};
    // A fetch gives nullopt for a missing key and for a failed read alike. Only at_end() tells
    // them apart, and it must be asked before the next call replaces the library's last error.
    if (!db.at_end())
        return failed_read(db);
    if (const auto old = db.fetch(old_version_key))
        return {older_version_state(*old), {}};
    if (!db.at_end())
        return failed_read(db);
    if (db.first_key())
        return {DbState::no_version, {}};
    if (!db.at_end())
        return failed_read(db);
    return {DbState::no_record, {}};
}

}  // namespace

const char* state_name(DbState state)
{
    switch (state) {
    case DbState::snapshot_left:
        return "snapshot_left";
    case DbState::in_use:
        return "in_use";
    case DbState::missing:
        return "missing";
    case DbState::no_bytes:
        return "no_bytes";
    case DbState::no_record:
        return "no_record";
    case DbState::needs_recovery:
        return "needs_recovery";
    case DbState::unreadable:
        return "unreadable";
    case DbState::older_layout:
        return "older_layout";
    case DbState::older_unknown:
        return "older_unknown";
    case DbState::no_version:
        return "no_version";
    case DbState::earlier_version:
        return "earlier_version";
    case DbState::same_version:
        return "same_version";
    case DbState::later_version:
        return "later_version";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler that
    // warns about switches can point out a state without a case.
    return "?";
}

DbState current_version_state(std::string_view value, std::string_view expected_version)
{
    // This check also keeps substr(4) below in range. A value of exactly 4 bytes passes with an
    // empty text, which orders before every expected version that is not empty.
    if (value.size() < 4)
        return DbState::no_version;
    // char_traits<char> compares as unsigned char.
    const int order = up_to_nul(value.substr(4)).compare(expected_version);
    // The order is that of bytes, not of numbers: "1.10" against an expected "1.9" gives
    // earlier_version, because '1' is less than '9'.
    if (order == 0)
        return DbState::same_version;
    return order < 0 ? DbState::earlier_version : DbState::later_version;
}

DbState older_version_state(std::string_view value)
{
    const std::string_view text = up_to_nul(value);
    const auto hash = text.find('#');
    if (hash == std::string_view::npos)
        return DbState::no_version;
    // Only the first '#' separates: "x#100" yields "100", while "x#y#100" yields "y#100" and
    // counts as older_unknown.
    const std::string_view version = text.substr(hash + 1);
    const bool known = std::find(std::begin(old_versions), std::end(old_versions), version) != std::end(old_versions);
    return known ? DbState::older_layout : DbState::older_unknown;
}

DbFinding classify(const std::string& path, std::string_view expected_version)
{
    struct stat status;
    // The snapshot is looked for before the database itself, so it decides the state even when the
    // database is missing or empty. lstat() also counts a symbolic link whose target is gone.
    if (::lstat(snapshot_name(path).c_str(), &status) == 0)
        return {held_by_another(path) ? DbState::in_use : DbState::snapshot_left,
                gdbm_strerror(GDBM_CANT_BE_WRITER)};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {DbState::missing, std::string(gdbm_strerror(GDBM_FILE_OPEN_ERROR)) + ": " + std::strerror(ENOENT)};
        return {DbState::unreadable, std::strerror(errno)};
    }
    // Sorted out before the open, which would fail on an empty file and end in unreadable. Only
    // regular files count, since other kinds may report size 0 as well.
    if (S_ISREG(status.st_mode) && status.st_size == 0)
        return {DbState::no_bytes, gdbm_strerror(GDBM_EMPTY_DATABASE)};

    const GdbmFile db = GdbmFile::open(path, GDBM_READER | GDBM_NOMMAP);
    if (!db.is_open()) {
        // A reader is refused while a writer holds the lock. The reason is the writer's text, so
        // in_use reads the same here as in the snapshot branch.
        if (gdbm_errno == GDBM_CANT_BE_READER)
            return {DbState::in_use, gdbm_strerror(GDBM_CANT_BE_WRITER)};
        if (gdbm_errno == GDBM_NEED_RECOVERY)
            return {DbState::needs_recovery, gdbm_error_text()};
        return {DbState::unreadable, gdbm_error_text()};
    }
    if (db.needs_recovery())
        return {DbState::needs_recovery, db.error_text()};
    return by_version_record(db, expected_version);
}

}  // namespace fendlow
