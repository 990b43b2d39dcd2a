// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/record_id.h"

#include <cstdio>

#include "common/runlog.h"
#include "db/database_failure.h"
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

// The key as the log shows it: a CRC key as its number in hexadecimal, an
// ID key as its text.
std::string shown_key(const RecordKey& key)
{
    if (key.crc == 0)
        return std::string(key.bytes);
    char text[16];
    std::snprintf(text, sizeof text, "%lx", hex(key.crc));
    return text;
}

void log_store_failure(const RecordKey& key, std::uint32_t stamp, std::string_view text)
{
    const std::string shown(text);
    log_printf("Schl\x81ssel %s\nWert %lx %s nicht eingef\x81gt\n", shown_key(key).c_str(), hex(stamp), shown.c_str());
}

// Called after a first store found the key present.
void merge_id(RecordStore& store, GdbmFile& db, const RecordKey& key, std::string_view group,
              std::string_view maus_id)
{
    const auto value = db.fetch(key.bytes);
    if (!value && !db.at_end())
        fail_reading(db);
    if (!value)
        return;
    const std::string_view text = value_text(*value);
    if (debug_level != 0 && !store.quiet) {
        const std::string shown(text);
        log_printf("ID-Dupe gdbm_fetch(%s)=%lx %s\n", shown_key(key).c_str(), hex(value_stamp(*value)),
                   shown.c_str());
    }
    const auto merged = merged_id_text(text, group, maus_id);
    if (!merged)
        return;
    if (merged->size() > max_id_text_size) {
        const std::string id(maus_id), name(group);
        log_printf("Eintrag %s zu lang, %s in %s nicht gespeichert\n", shown_key(key).c_str(), id.c_str(),
                   name.c_str());
        return;
    }
    if (db.store(key.bytes, make_value(store.stamp, *merged), true) != StoreResult::stored) {
        log_store_failure(key, store.stamp, *merged);
        fail_writing(db);
    }
}

}  // namespace

void check_message_id(const MessageState& m)
{
    if (!m.message_id.empty() && m.message_id.find('@') == std::string::npos)
        log_printf("??%s in %s mit ID %s\n", m.message_id.c_str(), m.group.c_str(), m.maus_id.c_str());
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

    if (debug_level != 0 && !run.records.quiet)
        log_printf("Speichere MID %s MausId %s Gruppe %s Zeit %lx\n", m.message_id.c_str(), m.maus_id.c_str(),
                   m.group.c_str(), hex(run.records.stamp));
    // With -A the first pass may have stored it already (any_order.h).
    if (!run.ahead.recorded())
        insert_record(run.records, run.id_db(), RecordKey{m.message_id, 0}, m.group, m.maus_id);
    ++run.counters.message_ids_stored;
}

void insert_record(RecordStore& store, GdbmFile& db, const RecordKey& key, std::string_view group,
                   std::string_view maus_id)
{
    std::string& value = store.value;
    value.clear();
    append_le32(value, store.stamp);
    value += maus_id;
    switch (db.store(key.bytes, value, false)) {
    case StoreResult::duplicate:
        merge_id(store, db, key, group, maus_id);
        break;
    case StoreResult::error:
        log_store_failure(key, store.stamp, maus_id);
        fail_writing(db);
    case StoreResult::stored:
        break;
    }
}

}  // namespace fendlow::linker
