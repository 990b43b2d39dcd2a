// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_open.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/records.h"

namespace fendlow {

namespace {

constexpr int min_buffers = 30;

bool file_missing(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// A file past the mapping limit is opened without the mapping.
int mapping_flag(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && status.st_size > mapping_limit ? GDBM_NOMMAP : 0;
}

// The open message, and the library's reason on a line of its own.
[[noreturn]] void refuse(const std::string& path, const char* reason)
{
    log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
    fail_run("Grund: %s\n", reason);
}

// Only a lack of memory, as the library reports it, is taken for one.
void set_cache(GdbmFile& db, const std::string& path, int& buffers)
{
    if (db.set_cache_size(buffers))
        return;
    if (db.last_error() == GDBM_MALLOC_ERROR && buffers > min_buffers) {
        buffers = min_buffers;
        if (db.set_cache_size(buffers)) {
            log_printf("Warnung: Speichermangel, die Anzahl der Puffer f\x81r\n%s wurde auf 30 verkleinert\n",
                       path.c_str());
            return;
        }
    }
    if (db.last_error() != GDBM_MALLOC_ERROR)
        refuse(path, db.error_text());
    fail_run("Speichermangel, die Datenbank %s konnte nicht ge\x94" "ffnet werden\n", path.c_str());
}

void store_version(GdbmFile& db, const std::string& path, std::string_view version)
{
    if (db.store(version_key, version_value(version), true) != StoreResult::stored) {
        const std::string key(version_key), text(version);
        fail_run("Schl\x81ssel %s\nWert %s\nnicht in %s eingef\x81gt, Abbruch\n", key.c_str(), text.c_str(),
                 path.c_str());
    }
}

GdbmFile create(const std::string& path, std::string_view version, int& buffers)
{
    GdbmFile db = GdbmFile::open(path, GDBM_NEWDB | linker_open_flags);
    if (!db.is_open()) {
        if (gdbm_errno != GDBM_CANT_BE_WRITER)
            refuse(path, gdbm_error_text());
        fail_run("Die Datenbank %s kann nicht zum Schreiben ge\x94" "ffnet werden\n", path.c_str());
    }
    set_cache(db, path, buffers);
    store_version(db, path, version);
    return db;
}

// A database without a single record: its creation was cut short after
// the library had written the header and before the version record.
bool holds_nothing(const GdbmFile& db)
{
    return !db.first_key() && db.at_end();
}

}  // namespace

GdbmFile db_open(const std::string& path, std::string_view version, int& buffers, bool& records_lost)
{
    if (buffers < min_buffers)
        buffers = min_buffers;

    if (is_empty_file(path)) {
        log_empty_database(path);
        return create(path, version, buffers);
    }
    GdbmFile db = open_recovering(path, linker_open_flags | mapping_flag(path), records_lost);
    if (!db.is_open()) {
        if (gdbm_errno == GDBM_CANT_BE_WRITER)
            fail_run("Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n");
        if (file_missing(path))
            return create(path, version, buffers);
        refuse(path, gdbm_error_text());
    }

    set_cache(db, path, buffers);
    const auto stored = db.fetch(version_key);
    if (!stored && !db.at_end()) {
        // A damaged file: its header opened, its records cannot be read.
        refuse(path, db.error_text());
    }
    if (!stored && holds_nothing(db)) {
        log_printf("Die Datenbank %s enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n", path.c_str());
        store_version(db, path, version);
        return db;
    }
    if (!stored || value_text(*stored) != version)
        fail_run("!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n");
    return db;
}

void db_limit_mapping(GdbmFile& db)
{
    if (!db.is_open())
        return;
    int mapped = 0;
    if (gdbm_setopt(db.handle(), GDBM_GETMMAP, &mapped, sizeof mapped) != 0 || mapped == 0)
        return;
    struct stat status;
    if (::fstat(gdbm_fdesc(db.handle()), &status) != 0 || status.st_size <= mapping_limit)
        return;
    // Should the library refuse, the database just stays mapped.
    int off = 0;
    gdbm_setopt(db.handle(), GDBM_SETMMAP, &off, sizeof off);
}

}  // namespace fendlow
