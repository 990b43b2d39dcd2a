// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/reorg_database.h"

#include <ctime>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/bucket_cache.h"
#include "reorg/cutoff.h"
#include "reorg/figures.h"
#include "reorg/in_place.h"
#include "reorg/period.h"
#include "reorg/rebuild.h"

namespace fendlow {

namespace {

GdbmFile open_database(const std::string& path)
{
    GdbmFile db = GdbmFile::open(path, GDBM_WRITER | GDBM_FAST);
    if (!db.is_open()) {
        log_printf("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), gdbm_error_text());
        throw RunAbort{2};
    }
    set_fixed_cache(db);
    return db;
}

void check_version(const GdbmFile& db, const std::string& path, DbKind kind)
{
    const auto version = db.fetch(version_key);
    if (!version && gdbm_errno != GDBM_ITEM_NOT_FOUND) {
        // A damaged file: its header opened, its records cannot be read.
        log_printf("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), gdbm_error_text());
        throw RunAbort{2};
    }
    if (!version || value_text(*version) != expected_version(kind)) {
        log_printf("Falsche Datenbankversion, Abbruch\n");
        throw RunAbort{2};
    }
}

// False when the period since the last pass is not over (logged).
bool period_over(const GdbmFile& db, std::time_t now, int period_days)
{
    const auto last = db.fetch(last_reorg_key);
    if (!last)
        return true;
    const auto days_left = days_until_next_pass(*last, day_number(now), period_days);
    if (days_left == 0)
        return true;
    log_period_not_over(days_left);
    return false;
}

}  // namespace

void reorg_database(const std::string& path, DbKind kind, int retention_days, bool check_period,
                    int period_days, bool rebuild)
{
    const std::time_t now = std::time(nullptr);
    const std::uint32_t cutoff = cutoff_for(now, retention_days);

    GdbmFile db = open_database(path);
    check_version(db, path, kind);
    if (check_period && !period_over(db, now, period_days))
        return;

    if (rebuild) {
        const Figures figures = rebuild_database(db, path, cutoff);
        // Held open, and so locked against writers, until the new database
        // had taken its name; only read, so its close has nothing to lose.
        db.close();
        log_figures(figures);
        log_printf("Reorganisation erfolgreich\n");
        return;
    }

    const Figures figures = expire_in_place(db, kind, cutoff);
    if (!db.close()) {
        log_printf("Fehler beim Schlie\x9e" "en von %s, Abbruch\n", path.c_str());
        throw RunAbort{2};
    }
    log_figures(figures);
}

}  // namespace fendlow
