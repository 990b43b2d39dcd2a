// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/rebuild.h"

#include "common/run_abort.h"
#include "db/records.h"
#include "reorg/cutoff.h"
#include "reorg/last_reorg.h"
#include "reorg/record_scan.h"
#include "db/temporary_database.h"

namespace fendlow::reorg {

namespace {

[[noreturn]] void fail_writing()
{
    fail_run("Fehler beim Schreiben der tempor\x84ren Datenbank, Abbruch\n");
}

}  // namespace

Figures rebuild_database(const GdbmFile& db, const std::string& path, std::uint32_t cutoff)
{
    TemporaryDatabase fresh(path);
    if (!fresh.is_open())
        fail_run("%s", TemporaryDatabase::creation_failure());

    Figures figures;
    scan_records(db, path, [&](const std::string& key, const std::string& value) {
        if (is_expired(value, cutoff)) {
            ++figures.removed;
            return;
        }
        if (!fresh.store(key, value))
            fail_writing();
        ++figures.retained;
    });
    if (!fresh.store(last_reorg_key, current_last_reorg_value()))
        fail_writing();
    if (!fresh.complete())
        fail_writing();

    if (!fresh.replace_target())
        fail_run("\nFehler beim Umbenennen der tempor\x84ren Datenbank\nvon %s nach %s, Abbruch\n",
                 fresh.path().c_str(), path.c_str());
    return figures;
}

}  // namespace fendlow::reorg
