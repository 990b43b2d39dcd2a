// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/in_place.h"

#include <ctime>
#include <string>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/spinner.h"
#include "common/stop_signal.h"
#include "db/records.h"
#include "reorg/cutoff.h"
#include "reorg/deletion_list.h"
#include "reorg/record_scan.h"

namespace fendlow::reorg {

namespace {

void delete_listed(GdbmFile& db, DeletionList& list)
{
    Spinner spinner(16, true);
    std::string key, text;
    while (list.next(key, text)) {
        stop_point();  // between two deletions; the owner puts the snapshot back
        spinner.step();
        if (db.remove(key))
            continue;
        log_printf("%s nicht geloescht\n", text.c_str());
        if (!db.at_end())
            fail_writing(db);
    }
}

void store_stamp(GdbmFile& db)
{
    const std::string value = last_reorg_value(day_number(std::time(nullptr)));
    if (db.store(last_reorg_key, value, true) != StoreResult::stored) {
        const std::string key(last_reorg_key);
        log_printf("Schl\x81ssel %s\nWert %s nicht eingef\x81gt\n", key.c_str(), value.c_str());
        fail_writing(db);
    }
}

// The list is gone when this returns.
Counters delete_expired(GdbmFile& db, DbKind kind, std::uint32_t cutoff)
{
    DeletionList list(kind);
    if (!list.is_open())
        fail_run("Kann temp. Datei nicht anlegen\n");

    Counters figures;
    scan_records(db, [&](const std::string& key, const std::string& value) {
        if (is_expired(value, cutoff)) {
            list.add(key);
            ++figures.removed;
        } else {
            ++figures.retained;
        }
    });
    if (!list.finish_writing())
        fail_run("Kann temp. Datei nicht schreiben, Abbruch\n");

    delete_listed(db, list);
    return figures;
}

}  // namespace

Counters expire_in_place(GdbmFile& db, DbKind kind, std::uint32_t cutoff)
{
    const Counters figures = delete_expired(db, kind, cutoff);
    store_stamp(db);
    return figures;
}

}  // namespace fendlow::reorg
