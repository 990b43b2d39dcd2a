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

// What storing a record takes from the run.
struct RecordStore {
    std::uint32_t stamp = 0;  // the run time stamp of every record stored
    std::string value;        // a record's value while it is made
    // The first pass of -A stores without the debug lines (any_order.h).
    bool quiet = false;
};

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

// Stores the stamp and the Maus ID under a new key (GDBM_INSERT); a key
// already present gets the Maus ID merged into its record.  A store or a
// fetch that fails for any other reason is logged and ends the run
// (RunAbort{2}): a night whose records are not all stored is not committed.
void insert_record(RecordStore& store, GdbmFile& db, const RecordKey& key, std::string_view group,
                   std::string_view maus_id);

}  // namespace fendlow::linker
