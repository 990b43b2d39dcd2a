// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/reorg_database.h"

#include <ctime>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/bucket_cache.h"
#include "db/db_recovery.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "reorg/cutoff.h"
#include "reorg/figures.h"
#include "reorg/in_place.h"
#include "reorg/period.h"
#include "reorg/rebuild.h"
#include "reorg/record_scan.h"

namespace fendlow::reorg {

namespace {

[[noreturn]] void fail_open(const std::string& path, const char* reason)
{
    fail_run("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), reason);
}

// A file of no bytes is a database whose creation was killed: it is made
// anew with its version record, as the linker would have made it.
GdbmFile create_database(const std::string& path, std::string_view version)
{
    log_empty_database(path);
    GdbmFile db = GdbmFile::open(path, GDBM_NEWDB | GDBM_FAST);
    if (!db.is_open())
        fail_open(path, gdbm_error_text());
    if (db.store(version_key, version_value(version), true) != StoreResult::stored)
        fail_open(path, db.error_text());
    return db;
}

GdbmFile open_database(const std::string& path, std::string_view version, bool& lost)
{
    GdbmFile db = is_empty_file(path) ? create_database(path, version) : open_recovering(path, GDBM_FAST, lost);
    if (!db.is_open())
        fail_open(path, gdbm_error_text());
    set_fixed_cache(db);
    return db;
}

void check_version(const GdbmFile& db, const std::string& path, std::string_view expected)
{
    const auto version = db.fetch(version_key);
    if (!version && !db.at_end()) {
        // A damaged file: its header opened, its records cannot be read.
        fail_open(path, db.error_text());
    }
    if (!version || value_text(*version) != expected)
        fail_run("Falsche Datenbankversion, Abbruch\n");
}

// False when the period since the last pass is not over (logged).
bool period_over(const GdbmFile& db, const std::string& path, std::time_t now, int period_days)
{
    const auto last = db.fetch(last_reorg_key);
    if (!last && !db.at_end())
        fail_reading(db, path);
    if (!last)
        return true;
    const auto days_left = days_until_next_pass(*last, day_number(now), period_days);
    if (days_left == 0)
        return true;
    log_period_not_over(days_left);
    return false;
}

// The two figures of a completed pass: records retained and removed.
void log_figures(const Figures& figures)
{
    log_printf("%8d Eintr\x84ge erhalten\n%8d Eintr\x84ge gel\x94scht\n", figures.retained, figures.removed);
}

}  // namespace

bool reorg_database(const Settings& s, const DatabasePass& pass)
{
    const std::string path = database_path(s.database_dir, pass);
    const std::time_t now = std::time(nullptr);
    const int retention_days = pass.kind == DbKind::id ? s.id_retention_days : s.crc_retention_days;
    const std::uint32_t cutoff = cutoff_for(now, retention_days);

    bool lost = false;
    GdbmFile db = open_database(path, pass.version, lost);
    check_version(db, path, pass.version);
    if (s.check_period && !period_over(db, path, now, s.period_days))
        return lost;

    if (s.rebuild) {
        const Figures figures = rebuild_database(db, path, cutoff);
        // Held open, and so locked against writers, until the new database
        // had taken its name; only read, so its close has nothing to lose.
        db.close();
        log_figures(figures);
        log_printf("Reorganisation erfolgreich\n");
        return lost;
    }

    const Figures figures = expire_in_place(db, path, pass.kind, cutoff);
    if (!db.close())
        fail_run("Fehler beim Schlie\x9e" "en von %s, Abbruch\n", path.c_str());
    log_figures(figures);
    return lost;
}

}  // namespace fendlow::reorg
