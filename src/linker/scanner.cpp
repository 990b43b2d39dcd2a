// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/scanner.h"

#include "linker/crc_keys.h"
#include "linker/record_id.h"
#include "linker/resolve.h"
#include "linker/run.h"
#include "linker/upper_case.h"

namespace fendlow::linker {

namespace {

// The text of a field: up to a 0 byte, cut at the field's size.
std::string_view field_text(std::string_view text, std::size_t size)
{
    text = text.substr(0, text.find('\0'));
    return text.substr(0, size);
}

// Message-IDs and references keep their case before the first '@'.
void set_message_id(std::string& field, std::string_view text)
{
    field.assign(field_text(text, message_id_size));
    const auto at = field.find('@');
    if (at != std::string::npos)
        upper_case_ascii(field, at);
}

void start_message(MessageState& m, std::string_view text)
{
    m.maus_id.assign(field_text(text, maus_id_size));
    const auto at = m.maus_id.find('@');
    if (at != std::string::npos)
        m.own_box.assign(std::string_view(m.maus_id).substr(at, own_box_size));
    m.message_id.clear();
    m.reference.clear();
    m.group.clear();
    m.crc_key = 0;
    m.already_chained = false;
    m.pending = true;
}

// The processing of a message whose header is complete: check, CRC record,
// ID record, reference's CRC key, reference resolution.
void record_message(Run& run)
{
    const Settings& s = run.settings;
    if (run.ahead.recording()) {
        // The first pass of -A: the records alone (any_order.h).
        if (run.crc_on())
            record_crc(run);
        record_id(run);
        return;
    }
    check_message_id(run.message);
    if (!s.no_db_update) {
        if (run.crc_on())
            record_crc(run);
        record_id(run);
    }
    if (!s.no_outfile) {
        if (run.crc_on())
            reference_crc_key(run.message);
        resolve_reference(run);
    }
}

void complete_header(Run& run)
{
    if (run.message.pending && !run.message.group.empty()) {
        record_message(run);
        run.message.pending = false;
    }
}

}  // namespace

void scan_line(Run& run, std::string_view line)
{
    run.ahead.count_line();
    if (line.empty())
        return;
    MessageState& m = run.message;
    const std::string_view text = line.substr(1);
    switch (line.front()) {
    case '#':
        complete_header(run);
        start_message(m, text);
        break;
    case ':':
        complete_header(run);
        break;
    case '>':
        if (!run.settings.chain_after_quotes)
            complete_header(run);
        break;
    case 'G':
        m.group.assign(field_text(text, group_size));
        upper_case_ascii(m.group);
        ++run.counters.messages;
        break;
    case 'I':
        set_message_id(m.message_id, text);
        break;
    case 'R':
        set_message_id(m.reference, text);
        ++run.counters.references_found;
        break;
    case '-':
        m.already_chained = true;
        break;
    default:
        break;
    }
}

}  // namespace fendlow::linker
