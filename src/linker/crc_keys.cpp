// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/crc_keys.h"

#include "common/runlog.h"
#include "db/records.h"
#include "linker/fido_keys.h"
#include "linker/record_id.h"
#include "linker/run.h"

namespace fendlow {

namespace {

constexpr std::string_view msgid_prefix = "MSGID_";

std::optional<std::string_view> local_part(std::string_view id)
{
    const auto at = id.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    return id.substr(0, at);
}

// The text that a local part's checksum is taken of: all in front of its
// first '%', else all of it.
std::string_view checked_text(std::string_view local)
{
    return local.substr(0, local.find('%'));
}

// Where a local part may hold a FidoNet serial.
std::string_view serial_text(std::string_view local)
{
    if (local.find('%') != std::string_view::npos)
        return checked_text(local);
    if (local.starts_with(msgid_prefix)) {
        const auto underscore = local.find('_', msgid_prefix.size());
        if (underscore != std::string_view::npos)
            return local.substr(underscore + 1);
    }
    return local;
}

}  // namespace

std::optional<std::uint32_t> message_id_crc(std::string_view message_id)
{
    const auto local = local_part(message_id);
    if (!local || hex_serial(serial_text(*local)) != 0)
        return std::nullopt;
    return crc32(checked_text(*local));
}

std::uint32_t reference_serial(std::string_view reference)
{
    const auto local = local_part(reference);
    return local ? hex_serial(serial_text(*local)) : 0;
}

void record_crc(Run& run)
{
    MessageState& m = run.message;
    if (m.message_id.find('@') == std::string::npos || !run.group_filter.group_accepted(m.group))
        return;
    const auto crc = message_id_crc(m.message_id);
    if (!crc)
        return;
    ++run.counters.crcs_stored;
    m.crc_key = *crc;
    if (m.crc_key == 0)
        return;

    if (debug_level != 0)
        log_printf("Speichere CRC %lx MausID %s Gruppe %s Zeit %lx\n", hex(m.crc_key), m.maus_id.c_str(),
                   m.group.c_str(), hex(run.stamp));
    insert_record(run, run.crc_db, RecordKey{crc_key_bytes(m.crc_key), m.crc_key}, m.group, m.maus_id);
}

void reference_crc_key(MessageState& message)
{
    message.crc_key = reference_serial(message.reference);
}

}  // namespace fendlow
