// SPDX-License-Identifier: GPL-3.0-or-later
// Recording a message's Message-ID with its Maus ID, and the merge step
// that adds a Maus ID to a record of an article seen in another group.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/gdbm_file.h"

namespace fendlow::linker {

struct Run;
struct MessageState;

// Logs a Message-ID that has no '@'; the message is processed all the same.
void check_message_id(const MessageState& message);

// The ID record of the message (not with -o).
void record_id(Run& run);

// Where a record lives: the ID database (key text) or the CRC database
// (crc not 0, key its 4 bytes).  The log lines show the key accordingly.
struct RecordKey {
    std::string_view bytes;  // valid for the call it is handed to
    std::uint32_t crc = 0;
};

// Logs a failed store of a record.
void log_store_failure(const RecordKey& key, std::uint32_t stamp, std::string_view text);

// Called after a first store found the key present.
void merge_id(Run& run, GdbmFile& db, const RecordKey& key, std::string_view group, std::string_view maus_id);

// Stores the run's stamp and the Maus ID under a new key (GDBM_INSERT); a
// key already present is merged, any other failure logged.
void insert_record(Run& run, GdbmFile& db, const RecordKey& key, std::string_view group, std::string_view maus_id);

}  // namespace fendlow::linker
