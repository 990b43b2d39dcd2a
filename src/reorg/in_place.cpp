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

// A key that is gone is logged and the pass goes on; a deletion the
// library cannot write, or a list that cannot be read to its end, ends the
// pass (the owner then puts the snapshot back).
void delete_listed(DatabaseChange& change, DeletionList& list)
{
    GdbmFile& db = change.db();
    Spinner spinner(16, true);
    std::string key, text;
    for (;;) {
        const DeletionList::Next next = list.next(key, text);
        if (next == DeletionList::Next::end)
            break;
        if (next == DeletionList::Next::failed)
            fail_run("Kann temp. Datei nicht lesen, Abbruch\n");
        stop_point();  // between two deletions; the owner puts the snapshot back
        change.keep_alive();
        spinner.step();
        if (db.remove(key))
            continue;
        if (!db.at_end())
            fail_writing(db);
        log_printf("%s nicht geloescht\n", text.c_str());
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
Counters delete_expired(DatabaseChange& change, DbKind kind, std::uint32_t cutoff)
{
    const GdbmFile& db = change.db();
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

    delete_listed(change, list);
    return figures;
}

}  // namespace

Counters expire_in_place(DatabaseChange& change, DbKind kind, std::uint32_t cutoff)
{
    const Counters figures = delete_expired(change, kind, cutoff);
    change.keep_alive();
    store_stamp(change.db());
    return figures;
}

}  // namespace fendlow::reorg
