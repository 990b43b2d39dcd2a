// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/run.h"

#include <string>

#include "common/paths.h"
#include "common/runlog.h"
#include "db/database_pass.h"
#include "db/log_head.h"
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

void reorg_pass(const Settings& s, const DatabasePass& pass, const std::string& path, int retention_days)
{
    screen_printf("%s", pass.screen_caption);
    log_printf("%s", pass.log_caption);
    reorg_database(path, pass, retention_days, s.check_period, s.period_days, s.rebuild);
    screen_printf("\bFertig!\n");
}

}  // namespace

void run_reorganiser(const Settings& s)
{
    open_run_log(s.database_dir + log_name, log_line_buffer, banner);
    log_head(s);

    reorg_pass(s, id_database_pass, s.database_dir + std::string(id_database_pass.file_name), s.id_retention_days);
    const std::string crc_path = s.database_dir + std::string(crc_database_pass.file_name);
    if (file_present(crc_path))
        reorg_pass(s, crc_database_pass, crc_path, s.crc_retention_days);
}

}  // namespace fendlow::reorg
