// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/reorg_database.h"

#include <ctime>

#include "common/free_space.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "reorg/cutoff.h"
#include "reorg/database_states.h"
#include "reorg/counters.h"
#include "reorg/in_place.h"
#include "reorg/period.h"
#include "reorg/rebuild.h"
#include "reorg/record_scan.h"

namespace fendlow::reorg {

namespace {

// Room for the snapshot of an in-place pass, or for the new file of a
// rebuild: never more than the database itself, and some to spare.
constexpr unsigned long long spare_bytes = 64 * 1024;

// False when the period since the last pass is not over (logged).
bool period_over(const GdbmFile& db, std::time_t now, int period_days)
{
    const auto last = db.fetch(last_reorg_key);
    if (!last && !db.at_end())
        fail_reading(db);
    if (!last)
        return true;
    const auto days_left = days_until_next_pass(*last, day_number(now), period_days);
    if (days_left == 0)
        return true;
    log_period_not_over(days_left);
    return false;
}

// The two figures of a completed pass: records retained and removed.
void log_figures(const Counters& figures)
{
    log_printf("%8d Eintr\x84ge erhalten\n%8d Eintr\x84ge gel\x94scht\n", figures.retained, figures.removed);
}

// The changes of the pass on disk, then its snapshot gone.
void commit(DatabaseChange& change)
{
    require_intact_log();
    if (!change.sync())
        fail_run("Fehler beim Schlie\x9e" "en von %s, Abbruch\n", change.path().c_str());
    finish_change(change);
}

}  // namespace

bool reorg_database(const Settings& s, const DatabasePass& pass)
{
    const std::string path = database_path(s.database_dir, pass);
    const std::time_t now = std::time(nullptr);
    const int retention_days = pass.kind == DbKind::id ? s.id_retention_days : s.crc_retention_days;
    const std::uint32_t cutoff = cutoff_for(now, retention_days);

    PassDatabase opened = open_for_pass(path, pass.version);
    DatabaseChange& change = opened.change;
    if (s.check_period && !period_over(change.db(), now, s.period_days)) {
        commit(change);  // what a recovery changed
        return opened.records_lost;
    }
    require_space({{path, file_size(path) + spare_bytes}});

    if (s.rebuild) {
        const Counters figures = rebuild_database(change.db(), path, cutoff);
        // Held open, and so locked against writers, until the new database
        // had taken its name; only read since.
        finish_change(change);
        log_figures(figures);
        log_printf("Reorganisation erfolgreich\n");
        return opened.records_lost;
    }

    if (const int error = change.begin())
        fail_snapshot(path, error);
    const Counters figures = expire_in_place(change.db(), pass.kind, cutoff);
    commit(change);
    log_figures(figures);
    return opened.records_lost;
}

}  // namespace fendlow::reorg
