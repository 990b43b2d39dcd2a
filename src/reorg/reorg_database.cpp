// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/reorg_database.h"

#include <cstring>
#include <ctime>

#include "common/free_space.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/run_record.h"
#include "db/snapshot.h"
#include "reorg/cutoff.h"
#include "reorg/database_states.h"
#include "reorg/counters.h"
#include "reorg/in_place.h"
#include "reorg/period.h"
#include "reorg/rebuild.h"
#include "reorg/record_scan.h"

namespace fendlow::reorg {

namespace {

// Room for the snapshot of an in-place pass (nothing where the file system
// shares a copy's blocks), and some to spare.  A rebuild writes only the
// records it keeps, into a new file beside the old one, which stays as it
// is until the new one is complete: a disk too small for them ends the
// rebuild with the old database unchanged, so it asks only for the spare.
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

// The pass's record goes once the pass is complete.
void end_pass(RunRecord& record)
{
    if (const int error = record.remove())
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
}

// The changes of the pass on disk, the record committed, then its
// snapshot gone and the record with it.
void commit(DatabaseChange& change)
{
    require_intact_log();
    if (!change.sync())
        fail_run("Fehler beim Schlie\x9e" "en von %s, Abbruch\n", change.path().c_str());
    RunRecord& record = change.record();
    if (!record.written()) {
        finish_change(change);  // nothing was changed: nothing to commit
        return;
    }
    if (const int error = record.commit())
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
    finish_change(change);
    end_pass(record);
}

}  // namespace

bool reorg_database(const Settings& s, const DatabasePass& pass, RunRecord& record)
{
    const std::string path = database_path(s.database_dir, pass);
    const std::time_t now = std::time(nullptr);
    const int retention_days = pass.kind == DbKind::id ? s.id_retention_days : s.crc_retention_days;
    const std::uint32_t cutoff = cutoff_for(now, retention_days);

    // The pass's own record: written by the first step that changes
    // anything (the recovery, the new database, the snapshot), before it.
    record.begin_pass();
    CurrentDatabase opened = open_for_pass(path, pass.version, record);
    DatabaseChange& change = opened.change;
    if (s.check_period && !period_over(change.db(), now, s.period_days)) {
        commit(change);  // what a recovery changed
        return opened.records_lost;
    }

    if (s.rebuild) {
        require_space({{path, spare_bytes}});
        const Counters figures = rebuild_database(change, cutoff);
        // Held open, and so locked against writers, until the new database
        // had taken its name; only read since.
        finish_change(change);
        end_pass(record);
        log_figures(figures);
        log_printf("Reorganisation erfolgreich\n");
        return opened.records_lost;
    }

    require_space({{change.file(), snapshot_room(change.file()) + spare_bytes}});
    if (const int error = change.begin())
        fail_snapshot(change.file(), error);
    log_flush();
    const Counters figures = expire_in_place(change, pass.kind, cutoff);
    commit(change);
    log_figures(figures);
    return opened.records_lost;
}

}  // namespace fendlow::reorg
