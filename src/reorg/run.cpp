// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/run.h"

#include <gdbm.h>

#include <cstdio>
#include <string>

#include "common/runlog.h"
#include "db/records.h"
#include "reorg/reorg_database.h"

namespace fendlow::reorg {

namespace {

void log_head(const Settings& s)
{
    log_printf("%s\n\nDatabasepfad: %s\n", gdbm_version, s.database_dir.c_str());
    log_printf("Zeitlimits: %d und %d Tage\n", s.id_retention_days, s.crc_retention_days);
    if (!s.check_period)
        return;
    if (s.period_days <= 1)
        log_printf("Reorgzeitraum: jeden Tag\n");
    else
        log_printf("Reorgzeitraum: alle %d Tage\n", s.period_days);
}

bool readable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

}  // namespace

void run_reorganiser(const Settings& s)
{
    const std::string id_path = s.database_dir + std::string(id_db_name);
    open_run_log(s.database_dir + "rfendlow.log", 256, banner);
    log_head(s);

    screen_printf("Datenbank Fendlow :  ");
    log_printf("\nDatenbank Fendlow:\n\n");
    reorg_database(id_path, DbKind::id, s.id_retention_days, s.check_period, s.period_days, s.rebuild);
    screen_printf("\bFertig!\n");

    const std::string crc_path = s.database_dir + std::string(crc_db_name);
    if (!readable(crc_path))
        return;
    screen_printf("Datenbank Skellan:  ");
    log_printf("\n\nDatenbank Skellan:\n\n");
    reorg_database(crc_path, DbKind::crc, s.crc_retention_days, s.check_period, s.period_days, s.rebuild);
    screen_printf("\bFertig!\n");
}

}  // namespace fendlow::reorg
