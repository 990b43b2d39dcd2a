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
#include "db/run_files.h"

namespace fendlow {

namespace {

NewDatabase failed(NewDatabase::Failure failure, std::string reason)
{
    NewDatabase result;
    result.failure = failure;
    result.reason = std::move(reason);
    return result;
}

NewDatabase failed_open()
{
    return failed(gdbm_errno == GDBM_CANT_BE_WRITER ? NewDatabase::Failure::in_use : NewDatabase::Failure::other,
                  gdbm_error_text());
}

}  // namespace

NewDatabase create_database(const DatabaseFile& at, std::string_view version, int flags, RunRecord& record)
{
    const std::string& file = at.file;
    const std::string temporary = new_database_name(file);
    struct stat original;
    const bool replaces = ::stat(file.c_str(), &original) == 0;
    // A file of that name that no record named is somebody else's.
    if (::access(temporary.c_str(), F_OK) == 0)
        return failed(NewDatabase::Failure::other, temporary + ": " + std::strerror(EEXIST));
    record.content().database(file)->creates.push_back(temporary);
    if (const int error = record.write())
        return failed(NewDatabase::Failure::other, std::strerror(error));
    {
        GdbmFile fresh = GdbmFile::open(temporary, GDBM_NEWDB | GDBM_FAST, new_database_block_size());
        if (!fresh.is_open())
            return failed_open();
        if (fresh.store(version_key, version_value(version), true) != StoreResult::stored) {
            const std::string reason = fresh.error_text();
            fresh.close();
            ::unlink(temporary.c_str());
            return failed(NewDatabase::Failure::version_not_stored, reason);
        }
        if (replaces)
            take_over_mode(gdbm_fdesc(fresh.handle()), original);  // where the process may
        const bool synced = fresh.sync();
        const std::string reason = fresh.error_text();
        if (!fresh.close() || !synced) {
            ::unlink(temporary.c_str());
            return failed(NewDatabase::Failure::other, reason);
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failed(NewDatabase::Failure::other, std::strerror(error));
    }
    if (const int error = sync_directory(file))
        return failed(NewDatabase::Failure::other, std::strerror(error));

    NewDatabase result;
    result.db = GdbmFile::open(at.path, GDBM_WRITER | flags);
    if (!result.db.is_open())
        return failed_open();
    return result;
}

}  // namespace fendlow
