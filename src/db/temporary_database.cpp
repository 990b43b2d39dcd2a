// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/temporary_database.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/directory_sync.h"
#include "common/file_mode.h"
#include "db/block_size.h"
#include "db/bucket_cache.h"

namespace fendlow {

std::string temporary_name(const std::string& path)
{
    std::string name = path;
    if (!name.empty())
        name.back() = 'x';
    return name;
}

namespace {

// The new file is written in the order of the old one's scan, which is the
// order of the library's hash: its bucket directory reaches its full size
// almost at once, and every split from then on writes all of it; and the
// library maps the file anew each time it grows.  With blocks of less than
// 4096 bytes the new file is written without the mapping (four to eight
// times faster at 1024 bytes from some million records on); from 4096 on
// the mapping is the faster way.  Neither changes the file.
int new_file_mapping()
{
    return new_database_block_size() < 4096 ? GDBM_NOMMAP : 0;
}

}  // namespace

TemporaryDatabase::TemporaryDatabase(const std::string& target)
    : target_(target), path_(temporary_name(target)),
      db_(GdbmFile::open(path_, GDBM_NEWDB | GDBM_FAST | new_file_mapping(), new_database_block_size())),
      created_(db_.is_open())
{
    if (created_)
        set_fixed_cache(db_);
}

TemporaryDatabase::~TemporaryDatabase()
{
    if (completed_ || !created_)
        return;
    db_.close();  // the file goes anyway; a failed close loses nothing
    std::remove(path_.c_str());
}

const char* TemporaryDatabase::creation_failure()
{
    if (gdbm_errno == GDBM_CANT_BE_WRITER)
        return "Die tempor\x84re Datenbank kann nicht zum Schreiben erzeugt werden\n";
    return "Die tempor\x84re Datenbank kann nicht erzeugt werden\n";
}

bool TemporaryDatabase::store(std::string_view key, std::string_view value)
{
    return db_.store(key, value, true) == StoreResult::stored;
}

bool TemporaryDatabase::complete()
{
    // The new file replaces the database as it was: with its mode, owner
    // and group, where the process may give them (a rebuild run as root
    // leaves the database to the user of the nightly batch).
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0)
        take_over_mode(gdbm_fdesc(db_.handle()), old);
    const bool synced = gdbm_sync(db_.handle()) == 0;
    if (!synced || !db_.close())
        return false;
    completed_ = true;
    return true;
}

bool TemporaryDatabase::replace_target()
{
    if (!completed_ || std::rename(path_.c_str(), target_.c_str()) != 0)
        return false;
    sync_directory_of(target_);
    return true;
}

}  // namespace fendlow
