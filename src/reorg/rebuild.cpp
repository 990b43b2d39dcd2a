// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/rebuild.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/run_abort.h"
#include "db/database_file.h"
#include "db/records.h"
#include "db/replacement_database.h"
#include "db/run_files.h"
#include "reorg/cutoff.h"
#include "reorg/record_scan.h"

namespace fendlow::reorg {

namespace {

// Builds a second database from the records that have not expired and puts it in the old one's
// place. A single scan filters and copies; then the new stamp is stored, the new file completed,
// the run's record committed and the file renamed, in that order. A step that fails ends the run
// through fail_run, so no later step runs on a half-made file.
[[noreturn]] void fail_writing()
{
    fail_run("Fehler beim Schreiben der tempor\x84ren Datenbank, Abbruch\n");
}

}  // namespace

Counters rebuild_database(DatabaseChange& change, std::uint32_t cutoff)
{
    const GdbmFile& db = change.db();
    const std::string& path = change.path();
    const auto before = identity_of_descriptor(gdbm_fdesc(db.handle()));
    ReplacementDatabase fresh(change.file(), change.record());
    if (!fresh.is_open())
        fail_run("%s", ReplacementDatabase::creation_failure());

    Counters figures;
    scan_records(db, [&](const std::string& key, const std::string& value) {
        if (is_expired(value, cutoff)) {
            ++figures.removed;
            return;
        }
        if (!fresh.store(key, value))
            fail_writing();
        ++figures.retained;
    });
    if (!fresh.store(last_reorg_key, last_reorg_value(day_number(std::time(nullptr)))))
        fail_writing();
    if (!fresh.complete())
        fail_writing();
    require_intact_log();
    if (!before || !fresh.commit(*before))
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", change.record().path().c_str(), std::strerror(errno));

    const unsigned long names = other_names(gdbm_fdesc(db.handle()));
    if (!fresh.replace_target())
        fail_run("\nFehler beim Umbenennen der tempor\x84ren Datenbank\nvon %s nach %s, Abbruch\n",
                 replacement_name(path).c_str(), path.c_str());
    log_other_names_keep_old(path, names);
    return figures;
}

}  // namespace fendlow::reorg
