// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_recovery.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/run_abort.h"
#include "common/runlog.h"

namespace fendlow {

bool recover(GdbmFile& db, const std::string& path, bool& lost)
{
    gdbm_recovery report{};
    if (gdbm_recover(db.handle(), &report, GDBM_RCVR_BACKUP) != 0) {
        log_printf("Die Datenbank %s ist besch\x84" "digt und konnte nicht wiederhergestellt werden: %s, Abbruch\n",
                   path.c_str(), db.error_text());
        std::free(report.backup_name);
        return false;
    }
    if (report.backup_name == nullptr) {
        // The library's check found every bucket whole: nothing was rebuilt.
        log_printf("Die Datenbank %s wurde gepr\x81" "ft und ist unbesch\x84" "digt\n", path.c_str());
        return true;
    }
    log_printf("Die Datenbank %s war besch\x84" "digt und wurde wiederhergestellt: %zu Eintr\x84ge gerettet, "
               "%zu verloren, %zu Buckets unlesbar, die besch\x84" "digte Datei ist %s\n",
               path.c_str(), report.recovered_keys, report.failed_keys, report.failed_buckets, report.backup_name);
    std::free(report.backup_name);
    lost = report.failed_keys != 0 || report.failed_buckets != 0;
    return true;
}

GdbmFile open_recovering(const std::string& path, int flags, bool& lost)
{
    GdbmFile db = GdbmFile::open(path, GDBM_WRITER | flags);
    if (!db.is_open() || !db.needs_recovery())
        return db;
    if (!recover(db, path, lost))
        throw RunAbort{2};  // recover has logged the library's reason

    // The recovered file has taken the name; it is opened, locked and
    // checked like any other.
    db.close();
    return GdbmFile::open(path, GDBM_WRITER | flags);
}

void log_recovery_needed(const std::string& path)
{
    log_printf("Die Datenbank %s ist besch\x84" "digt und muss erst wiederhergestellt werden "
               "(das tun fendlow und reorgfendlow), Abbruch\n",
               path.c_str());
}

bool is_empty_file(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

void log_empty_database(const std::string& path)
{
    log_printf("Die Datenbank %s war leer (0 Bytes) und wird neu angelegt\n", path.c_str());
}

}  // namespace fendlow
