// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/crc_keys.h"

#include "common/runlog.h"
#include "db/fido_keys.h"
#include "db/records.h"
#include "linker/record_id.h"
#include "linker/run.h"

namespace fendlow::linker {

// Supplies the CRC keys of a message and stores its group and MausID under the key of its
// Message-ID. Both functions write the same crc_key field, so reference_crc_key replaces what
// record_crc left there.
void record_crc(Run& run)
{
    MessageState& m = run.message;
    if (m.message_id.find('@') == std::string::npos || !run.group_filter.group_accepted(m.group))
        return;
    const auto crc = message_id_crc(m.message_id);
    if (!crc)
        return;
    // Counted before the tests below, so a CRC of 0, which gets no record, and a message recorded
    // ahead both raise the counter.
    ++run.counters.crcs_stored;
    m.crc_key = *crc;
    if (m.crc_key == 0)
        return;

    if (debug_level != 0 && !run.records.quiet)
        log_printf("Speichere CRC %lx MausID %s Gruppe %s Zeit %lx\n", hex(m.crc_key), m.maus_id.c_str(),
                   m.group.c_str(), hex(run.records.stamp));
    // With -A the first pass may have stored it already (any_order.h).
    if (!run.ahead.recorded())
        insert_record(run.records, run.crc_db(), RecordKey{crc_key_bytes(m.crc_key), m.crc_key}, m.group, m.maus_id);
}

void reference_crc_key(MessageState& message)
{
    message.crc_key = reference_serial(message.reference);
}

}  // namespace fendlow::linker
