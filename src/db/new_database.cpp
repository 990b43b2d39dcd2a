// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/new_database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/directory_sync.h"
#include "common/file_mode.h"
#include "db/block_size.h"
#include "db/records.h"

namespace fendlow {

namespace {

// Builds a database under a temporary name and renames it into place, so that the real name never
// shows one without its version record. The steps must keep their order: store the version, sync,
// close, rename, sync the directory, and reopen for writing. Failures up to the rename remove the
// temporary file once it has been opened, and each failure comes back as a kind with a reason.
NewDatabase failed(NewDatabase::Failure failure, std::string reason)
{
    NewDatabase result;
    result.failure = failure;
    result.reason = std::move(reason);
    return result;
}

NewDatabase failed_open()
{
    // Must directly follow the failed open, because it reads the global gdbm_errno.
    return failed(gdbm_errno == GDBM_CANT_BE_WRITER ? NewDatabase::Failure::in_use : NewDatabase::Failure::other,
                  gdbm_error_text());
}

}  // namespace

std::string new_database_name(const std::string& path)
{
    return path + ".tmp";
}

NewDatabase create_database(const std::string& path, std::string_view version, int flags)
{
    const std::string temporary = new_database_name(path);
    // A file under the name (no bytes, no record) gives the new database
    // its mode, owner and group, where the process may give them.
    struct stat old {};
    const bool replaces = ::stat(path.c_str(), &old) == 0;
    {
        // GDBM_NEWDB starts afresh even if an earlier run left a file under the temporary name.
        GdbmFile fresh = GdbmFile::open(temporary, GDBM_NEWDB | GDBM_FAST, new_database_block_size());
        if (!fresh.is_open())
            return failed_open();
        if (replaces)
            take_over_mode(gdbm_fdesc(fresh.handle()), old);
        if (fresh.store(version_key, version_value(version), true) != StoreResult::stored) {
            // Copied before the close, after which error_text() would no longer ask this database.
            const std::string reason = fresh.error_text();
            fresh.close();
            ::unlink(temporary.c_str());
            return failed(NewDatabase::Failure::version_not_stored, reason);
        }
        const bool synced = fresh.sync();
        const std::string reason = fresh.error_text();
        // close() stands first so that it runs even when the sync failed.
        if (!fresh.close() || !synced) {
            ::unlink(temporary.c_str());
            return failed(NewDatabase::Failure::other, reason);
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved because unlink() may change errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(NewDatabase::Failure::other, std::strerror(error));
    }
    if (const int error = sync_directory(path))
        return failed(NewDatabase::Failure::other, std::strerror(error));

    NewDatabase result;
    // Opened anew so that the handle carries the final name; the caller's flags apply only here.
    result.db = GdbmFile::open(path, GDBM_WRITER | flags);
    if (!result.db.is_open())
        return failed_open();
    return result;
}

}  // namespace fendlow
