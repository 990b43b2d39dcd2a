// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/convert_records.h"

#include <gdbm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/runlog.h"
#include "common/spinner.h"
#include "common/stop_signal.h"
#include "convert/old_layout.h"
#include "convert/database_states.h"
#include "db/bucket_cache.h"
#include "db/db_recovery.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/database_file.h"
#include "db/replacement_database.h"
#include "db/run_files.h"
#include "db/run_record.h"

namespace fendlow::convert {

namespace {

// Converts one database by copying it record by record into a temporary database that finally
// takes its place. convert_records checks the name and the state of the file, writes the run
// record, opens the old database and hands both databases to fill_temporary, which copies the
// records and adds the new version record. The order at the end matters: the source is closed and
// the log checked before the commit, and the rename comes after it. The Counters object is filled
// during the copy and reported after the rename.
struct Counters {
    int converted = 0;  // records written to the temporary database
    int deleted = 0;    // records dropped for want of a '#'
};

// The comparison includes the length: the 13 bytes of DB_LastReorg with its 0 byte match, the 12
// bytes without it do not.
bool is_old_bookkeeping(std::string_view key)
{
    return key == old_version_key || key == old_last_reorg_key;
}

// The two failures stay apart because convert_records logs a different message for each: one
// blames the temporary database, the other the source.
enum class Copy { done, store_failed, read_failed };

// Copies every record, in the library's order, but the old version and
// reorganisation records.  A failed key iteration or fetch is a failure,
// never the end of the database.
Copy copy_records(const GdbmFile& from, ReplacementDatabase& to, bool crc_keys, Counters& figures)
{
    Spinner spinner(64);
    auto key = from.first_key();
    for (; key; key = from.next_key(*key)) {
        stop_point();  // the temporary database goes with its owner
        if (is_old_bookkeeping(*key))
            continue;
        spinner.step();
        const auto value = from.fetch(*key);
        // An empty result has two meanings: with at_end() true the record is passed over,
        // otherwise the read itself failed and the copy must not go on as if complete.
        if (!value && !from.at_end())
            return Copy::read_failed;
        if (!value)
            continue;
        if (debug_level >= 2)
            log_printf("%s %s\n", key->c_str(), value->c_str());
        const auto new_value = converted_value(*value);
        if (!new_value) {
            ++figures.deleted;
            continue;
        }
        // In the CRC database the old key text "1a2b" becomes the bytes 2B 1A 00 00; in the ID
        // database the key only loses its last byte.
        const std::string new_key = crc_keys ? converted_crc_key(*key) : std::string(converted_id_key(*key));
        if (!to.store(new_key, *new_value))
            return Copy::store_failed;
        ++figures.converted;
    }
    // The loop stops in the same way after the last key and after a failed key read, so at_end()
    // has to decide which it was.
    return from.at_end() ? Copy::done : Copy::read_failed;
}

Copy fill_temporary(const GdbmFile& from, ReplacementDatabase& to, std::string_view version, Counters& figures)
{
    const Copy copied = copy_records(from, to, version == crc_db_version, figures);
    if (copied != Copy::done)
        return copied;
    // The old version record was left out of the copy, so the new one is stored here, after every
    // other record. It counts as converted: 10 copied records are reported as 11.
    if (!to.store(version_key, version_value(version)))
        return Copy::store_failed;
    ++figures.converted;
    return to.complete() ? Copy::done : Copy::store_failed;
}

}  // namespace

bool convert_records(const std::string& path, std::string_view version, RunRecord& record)
{
    const DatabaseFile at = database_file(path);
    if (!at.refusal.empty()) {
        log_printf("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), at.refusal.c_str());
        return false;
    }
    switch (judge_database(at, version)) {
    case Verdict::refused:
        return false;
    case Verdict::already_converted:
        return true;
    case Verdict::convert:
        break;
    }

    if (const int error = record.write()) {
        log_printf("Fehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
        return false;
    }
    GdbmFile db = GdbmFile::open(path, GDBM_WRITER | GDBM_FAST);
    if (!db.is_open()) {
        log_printf("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), open_failure_text().c_str());
        return false;
    }
    const auto before = identity_of_descriptor(gdbm_fdesc(db.handle()));
    if (db.needs_recovery()) {
        log_recovery_needed(path);
        return false;
    }
    set_fixed_cache(db);

    ReplacementDatabase target(at.file, record);
    if (!target.is_open()) {
        log_printf("%s", ReplacementDatabase::creation_failure());
        return false;
    }

    Counters figures;
    // On failure the temporary database goes with target.
    switch (fill_temporary(db, target, version, figures)) {
    case Copy::done:
        break;
    case Copy::store_failed:
        log_printf("Fehler beim Schreiben der tempor\x84ren Datenbank, Abbruch\n");
        return false;
    case Copy::read_failed:
        log_printf("Fehler beim Lesen von %s: %s, Abbruch\n", path.c_str(), db.error_text());
        return false;
    }
    const unsigned long names = other_names(gdbm_fdesc(db.handle()));
    db.close();
    // A conversion whose report is incomplete is not done.
    if (!log_intact())
        return false;
    if (!before || !target.commit(*before)) {
        log_printf("Fehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(errno));
        return false;
    }

    // The converted database takes the place of the old one in one step.
    if (!target.replace_target()) {
        log_printf("\nFehler beim Umbenennen der tempor\x84ren Datenbank\nvon %s nach %s, Abbruch\n",
                   replacement_name(path).c_str(), path.c_str());
        return false;
    }
    log_printf("%8d Eintr\x84ge erfolgreich konvertiert\n%8d Eintr\x84ge gel\x94scht\n", figures.converted,
               figures.deleted);
    log_other_names_keep_old(path, names);
    return true;
}

}  // namespace fendlow::convert
