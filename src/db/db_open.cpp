// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_open.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/records.h"

namespace fendlow {

namespace {

constexpr int min_buffers = 30;

[[noreturn]] void abort_run()
{
    throw RunAbort{2};
}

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

void set_cache(GdbmFile& db, const std::string& path, int& buffers)
{
    if (db.set_cache_size(buffers))
        return;
    if (buffers > min_buffers) {
        buffers = min_buffers;
        if (db.set_cache_size(buffers)) {
            log_printf("Warnung: Speichermangel, die Anzahl der Puffer f\x81r\n%s wurde auf 30 verkleinert\n",
                       path.c_str());
            return;
        }
    }
    log_printf("Speichermangel, die Datenbank %s konnte nicht ge\x94" "ffnet werden\n", path.c_str());
    abort_run();
}

GdbmFile create(const std::string& path, std::string_view version, int& buffers)
{
    GdbmFile db = GdbmFile::open(path, GDBM_NEWDB | linker_open_flags);
    if (!db.is_open()) {
        if (gdbm_errno == GDBM_CANT_BE_WRITER)
            log_printf("Die Datenbank %s kann nicht zum Schreiben ge\x94" "ffnet werden\n", path.c_str());
        else
            log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
        abort_run();
    }
    set_cache(db, path, buffers);
    if (db.store(version_key, version_value(version), true) != StoreResult::stored) {
        const std::string key(version_key), text(version);
        log_printf("Schl\x81ssel %s\nWert %s\nnicht in %s eingef\x81gt, Abbruch\n", key.c_str(), text.c_str(),
                   path.c_str());
        abort_run();
    }
    return db;
}

}  // namespace

GdbmFile db_open(const std::string& path, std::string_view version, int& buffers)
{
    if (buffers < min_buffers)
        buffers = min_buffers;

    GdbmFile db = GdbmFile::open(path, GDBM_WRITER | linker_open_flags | mapping_flag(path));
    if (!db.is_open()) {
        if (gdbm_errno == GDBM_CANT_BE_WRITER) {
            log_printf("Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n");
            abort_run();
        }
        if (file_missing(path))
            return create(path, version, buffers);
        log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
        abort_run();
    }

    set_cache(db, path, buffers);
    const auto stored = db.fetch(version_key);
    if (!stored && gdbm_errno != GDBM_ITEM_NOT_FOUND) {
        // A damaged file: its header opened, its records cannot be read.
        log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
        abort_run();
    }
    if (!stored || value_text(*stored) != version) {
        log_printf("!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n");
        abort_run();
    }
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
