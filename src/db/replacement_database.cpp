// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/replacement_database.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/directory_sync.h"
#include "common/file_mode.h"
#include "db/block_size.h"
#include "db/bucket_cache.h"
#include "db/run_files.h"

namespace fendlow {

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

GdbmFile create(const std::string& path, const std::string& target, RunRecord& record)
{
    record.content().database(target)->creates.push_back(path);
    if (record.write() != 0) {
        gdbm_errno = GDBM_FILE_OPEN_ERROR;
        return GdbmFile();
    }
    return GdbmFile::open(path, GDBM_NEWDB | GDBM_FAST | new_file_mapping(), new_database_block_size());
}

}  // namespace

ReplacementDatabase::ReplacementDatabase(const std::string& target, RunRecord& record)
    : target_(target), path_(replacement_name(target)), record_(&record), db_(create(path_, target, record)),
      created_(db_.is_open())
{
    if (created_)
        set_fixed_cache(db_);
}

ReplacementDatabase::~ReplacementDatabase()
{
    if (completed_ || !created_)
        return;
    db_.close();  // the file goes anyway; a failed close loses nothing
    std::remove(path_.c_str());
}

const char* ReplacementDatabase::creation_failure()
{
    if (gdbm_errno == GDBM_CANT_BE_WRITER)
        return "Die tempor\x84re Datenbank kann nicht zum Schreiben erzeugt werden\n";
    return "Die tempor\x84re Datenbank kann nicht erzeugt werden\n";
}

bool ReplacementDatabase::store(std::string_view key, std::string_view value)
{
    return db_.store(key, value, true) == StoreResult::stored;
}

bool ReplacementDatabase::complete()
{
    struct stat original;
    if (::stat(target_.c_str(), &original) == 0)
        take_over_mode(gdbm_fdesc(db_.handle()), original);  // where the process may
    const bool synced = db_.sync();
    if (!synced || !db_.close())
        return false;
    // Its name too: the record commits on it, and it may lie in another
    // directory than the record (a database behind a link).
    if (sync_directory(path_) != 0)
        return false;
    completed_ = true;
    return true;
}

bool ReplacementDatabase::commit(const FileIdentity& target_before)
{
    const auto made = identity_at(path_);
    if (!made)
        return false;
    RecordedDatabase& recorded = *record_->content().database(target_);
    recorded.before = target_before;
    recorded.replacement = *made;
    return record_->commit() == 0;
}

bool ReplacementDatabase::replace_target()
{
    if (!completed_ || std::rename(path_.c_str(), target_.c_str()) != 0)
        return false;
    sync_directory_of(target_);
    return true;
}

}  // namespace fendlow
