// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/resolve.h"

#include "common/runlog.h"
#include "db/database_failure.h"
#include "db/id_text.h"
#include "db/records.h"
#include "linker/run.h"

namespace fendlow::linker {

namespace {

// A Maus ID read from a record or a reference, cut to the size of the field.
std::string maus_id_of(std::string_view text)
{
    return std::string(text.substr(0, maus_id_size));
}

// Takes the ID by value because it is rewritten in place; the callers log it first, so the log
// shows it before the umlaut conversion.
void emit_chain(Run& run, std::string id, const char* n_line)
{
    if (run.umlauts.mode != UmlautMode::none)
        convert_umlauts(id, run.umlauts);
    // The caller's n_line tells the source of the chain: nr for the ID database, nc for the CRC
    // database, nm for the reference itself.
    if (run.settings.n_lines)
        lf_putline(n_line, run.writer->get());
    id.insert(id.begin(), '-');
    lf_putline(id, run.writer->get());
}

bool chain_from_id_db(Run& run)
{
    MessageState& m = run.message;
    // A reference spelled like one of the database's own records would fetch that record as if it
    // were an article; record_id skips the same names when storing.
    if (is_reserved_key(m.reference))
        return false;
    const auto value = run.id_db().fetch(m.reference);
    // No value with at_end set is just an unknown parent; otherwise the read failed, and the run
    // ends instead of falling back to another source.
    if (!value && !run.id_db().at_end())
        fail_reading(run.id_db());
    if (!value)
        return false;
    const std::string text(value_text(*value));
    if (debug_level != 0)
        log_printf("ID gdbm_fetch(%s)=%lx %s\n", m.reference.c_str(), hex(value_stamp(*value)), text.c_str());
    // A merged record can hold Maus IDs from several groups, so the message's group takes part in
    // the choice.
    std::string id = maus_id_of(pick_id(text, m.group));
    ++run.counters.chains_made;
    ++run.counters.chains_from_id_db;
    log_printf("+-%s in %s\n", id.c_str(), m.group.c_str());
    emit_chain(run, std::move(id), "nr");
    return true;
}

bool chain_from_crc_db(Run& run)
{
    MessageState& m = run.message;
    // A key of 0 stands for no CRC, so there is nothing to look up.
    if (!run.crc_on() || m.crc_key == 0)
        return false;
    const auto value = run.crc_db().fetch(crc_key_bytes(m.crc_key));
    if (!value && !run.crc_db().at_end())
        fail_reading(run.crc_db());
    if (!value)
        return false;
    const std::string text(value_text(*value));
    if (debug_level != 0)
        log_printf("CRC gdbm_fetch(%lx)=%lx %s\n", hex(m.crc_key), hex(value_stamp(*value)), text.c_str());
    std::string id = maus_id_of(pick_id(text, m.group));
    ++run.counters.chains_made;
    ++run.counters.chains_from_crc_db;
    log_printf("*-%s in %s\n", id.c_str(), m.group.c_str());
    emit_chain(run, std::move(id), "nc");
    return true;
}

// Needs no database: the Maus ID is cut from the reference's text before maus_domain. "x.a12@KA"
// before the domain gives "A12@KA", and "A12@KA" is taken as it is.
void chain_from_maus_reference(Run& run)
{
    MessageState& m = run.message;
    const auto suffix = m.reference.find(run.settings.maus_domain);
    if (suffix == std::string::npos) {
        ++run.counters.chains_failed;
        log_printf("#-%s in %s mit ID %s\n", m.reference.c_str(), m.group.c_str(), m.maus_id.c_str());
        return;
    }
    const std::string cut = m.reference.substr(0, suffix);
    std::string id;
    const auto dot = cut.find('.');
    // Only the first dot counts, and the size test keeps a dot at the very end from being read
    // past.
    if (dot != std::string::npos && dot + 1 < cut.size() && cut[dot + 1] == 'a') {
        id = maus_id_of(std::string_view(cut).substr(dot + 1));
        id.front() = 'A';
    } else if (!cut.empty() && cut.front() == 'A') {
        id = maus_id_of(cut);
    } else {
        ++run.counters.chains_failed;
        log_printf("?-%s in %s mit ID %s\n", cut.c_str(), m.group.c_str(), m.maus_id.c_str());
        return;
    }
    ++run.counters.chains_made;
    ++run.counters.chains_from_maus;
    log_printf("--%s in %s\n", id.c_str(), m.group.c_str());
    emit_chain(run, std::move(id), "nm");
}

}  // namespace

void resolve_reference(Run& run)
{
    MessageState& m = run.message;
    if (m.reference.empty())
        return;
    // Leaves before any lookup, so the message gets no second chain line and counts as neither
    // made nor failed.
    if (m.already_chained) {
        ++run.counters.already_chained;
        return;
    }
    // The first source that succeeds has written its chain line already, so the later ones must
    // not run.
    if (chain_from_id_db(run) || chain_from_crc_db(run))
        return;
    chain_from_maus_reference(run);
}

}  // namespace fendlow::linker
