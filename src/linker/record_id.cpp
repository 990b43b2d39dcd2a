// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/record_id.h"

#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/id_text.h"
#include "db/records.h"
#include "linker/run.h"

namespace fendlow::linker {

namespace {

bool made_in_own_box(const Run& run)
{
    // The box text first: its '@' is rare in a Message-ID, the domain's
    // leading point is not.
    const MessageState& m = run.message;
    return m.message_id.find(m.own_box) != std::string::npos &&
           m.message_id.find(run.settings.maus_domain) != std::string::npos;
}

// A store that failed because the library found the file inconsistent:
// the database is recovered (once a run) and the store tried again.
// Records the recovery could not read back count as lost.
StoreResult store_recovering(Run& run, GdbmFile& db, std::string_view key, std::string_view value, bool replace)
{
    const StoreResult result = db.store(key, value, replace);
    if (result != StoreResult::error || !db.needs_recovery() || run.recovery_tried)
        return result;
    run.recovery_tried = true;
    bool lost = false;
    if (!recover(db, db.name(), lost))
        return result;
    if (lost)
        run.records_lost = true;
    return db.store(key, value, replace);
}

}  // namespace

void check_message_id(const MessageState& m)
{
    if (!m.message_id.empty() && m.message_id.find('@') == std::string::npos)
        log_printf("??%s in %s mit ID %s\n", m.message_id.c_str(), m.group.c_str(), m.maus_id.c_str());
}

void log_store_failure(const RecordKey& key, std::uint32_t stamp, std::string_view text)
{
    const std::string shown(text);
    if (key.crc != 0)
        log_printf("Schl\x81ssel %lx\nWert %lx %s nicht eingef\x81gt\n", hex(key.crc), hex(stamp), shown.c_str());
    else
        log_printf("Schl\x81ssel %s\nWert %lx %s nicht eingef\x81gt\n", std::string(key.bytes).c_str(), hex(stamp),
                   shown.c_str());
}

void record_id(Run& run)
{
    MessageState& m = run.message;
    if (!run.settings.infile_mode && made_in_own_box(run)) {
        m.message_id.clear();
        return;
    }
    // No 'I' line, or a name of the database's own records: nothing to record.
    if (m.message_id.empty() || is_reserved_key(m.message_id))
        return;

    if (debug_level != 0)
        log_printf("Speichere MID %s MausId %s Gruppe %s Zeit %lx\n", m.message_id.c_str(), m.maus_id.c_str(),
                   m.group.c_str(), hex(run.stamp));
    insert_record(run, run.id_db, RecordKey{m.message_id, 0}, m.group, m.maus_id);
    ++run.counters.message_ids_stored;
}

void insert_record(Run& run, GdbmFile& db, const RecordKey& key, std::string_view group, std::string_view maus_id)
{
    std::string& value = run.value_buffer;
    value.clear();
    append_le32(value, run.stamp);
    value += maus_id;
    switch (store_recovering(run, db, key.bytes, value, false)) {
    case StoreResult::duplicate:
        merge_id(run, db, key, group, maus_id);
        break;
    case StoreResult::error:
        log_store_failure(key, run.stamp, maus_id);
        run.records_lost = true;
        break;
    case StoreResult::stored:
        break;
    }
}

void merge_id(Run& run, GdbmFile& db, const RecordKey& key, std::string_view group, std::string_view maus_id)
{
    const auto value = db.fetch(key.bytes);
    if (!value)
        return;
    const std::string_view text = value_text(*value);
    if (debug_level != 0) {
        const std::string shown(text);
        if (key.crc != 0)
            log_printf("ID-Dupe gdbm_fetch(%lx)=%lx %s\n", hex(key.crc), hex(value_stamp(*value)), shown.c_str());
        else
            log_printf("ID-Dupe gdbm_fetch(%s)=%lx %s\n", std::string(key.bytes).c_str(), hex(value_stamp(*value)),
                       shown.c_str());
    }
    const auto merged = merged_id_text(text, group, maus_id);
    if (!merged)
        return;
    if (merged->size() > max_id_text_size) {
        const std::string id(maus_id), name(group);
        if (key.crc != 0)
            log_printf("Eintrag %lx zu lang, %s in %s nicht gespeichert\n", hex(key.crc), id.c_str(), name.c_str());
        else
            log_printf("Eintrag %s zu lang, %s in %s nicht gespeichert\n", std::string(key.bytes).c_str(), id.c_str(),
                       name.c_str());
        return;
    }
    if (store_recovering(run, db, key.bytes, make_value(run.stamp, *merged), true) != StoreResult::stored) {
        log_store_failure(key, run.stamp, *merged);
        run.records_lost = true;
    }
}

}  // namespace fendlow::linker
