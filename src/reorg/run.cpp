// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/run.h"

#include "common/paths.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/database_pass.h"
#include "db/log_head.h"
#include "db/run_record.h"
#include "db/settle.h"
#include "reorg/reorg_database.h"

namespace fendlow::reorg {

namespace {

void log_head(const Settings& s)
{
    log_database_head(s.database_dir);
    log_printf("Zeitlimits: %d und %d Tage\n", s.id_retention_days, s.crc_retention_days);
    if (!s.check_period)
        return;
    if (s.period_days <= 1)
        log_printf("Reorgzeitraum: jeden Tag\n");
    else
        log_printf("Reorgzeitraum: alle %d Tage\n", s.period_days);
}

// True when a recovery of the database lost records.
bool reorg_pass(const Settings& s, const DatabasePass& pass, RunRecord& record)
{
    screen_printf("%s", pass.screen_caption);
    log_printf("%s", pass.log_caption);
    const bool lost = reorg_database(s, pass, record);
    log_flush();
    screen_printf("\bFertig!\n");
    return lost;
}

}  // namespace

void run_reorganiser(const Settings& s)
{
    log_head(s);
    // The reorganiser's log reaches its file as the run goes, so that a run
    // cut short leaves what it did.
    log_flush();
    RunRecord record;
    lock_database_directory(record, s.database_dir, "reorgfendlow");
    settle_left_run(record);
    log_flush();

    bool lost = reorg_pass(s, id_database_pass, record);
    if (file_present(database_path(s.database_dir, crc_database_pass)))
        lost = reorg_pass(s, crc_database_pass, record) || lost;
    // Both passes are made; records that a recovery lost (its log line
    // says how many) make the run a failed one all the same.
    if (lost)
        fail_run("\nBei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen\n");
}

}  // namespace fendlow::reorg
