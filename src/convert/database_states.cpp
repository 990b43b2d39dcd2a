// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/database_states.h"

#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/db_state.h"
#include "db/database_file.h"

namespace fendlow::convert {

namespace {

// Maps the state that classify finds for a database file to one of three verdicts. Trouble with
// opening or reading is logged with the reason from the finding, while trouble with the content
// has a fixed message. Only the older layout leads to a conversion, and it is the one verdict that
// logs nothing.
Verdict refuse(const char* message)
{
    log_printf("%s", message);
    return Verdict::refused;
}

Verdict refuse_open(const std::string& path, const std::string& reason)
{
    log_printf("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), reason.c_str());
    return Verdict::refused;
}

}  // namespace

Verdict judge_database(const DatabaseFile& at, std::string_view version)
{
    const std::string& path = at.path;
    const DbFinding found = classify(at.file, version);
    switch (found.state) {
    case DbState::snapshot_left:
        log_printf("%s", foreign_snapshot_message(at).c_str());
        return Verdict::refused;
    case DbState::in_use:
    case DbState::missing:
    case DbState::no_bytes:
    case DbState::unreadable:
        return refuse_open(path, found.reason);
    case DbState::needs_recovery:
        log_recovery_needed(path);
        return Verdict::refused;
    // A database without records and one without a version record get the same answer, since
    // neither shows which layout it has.
    case DbState::no_record:
    case DbState::no_version:
        return refuse("Defekte Datenbank, Abbruch\n");
    case DbState::older_unknown:
        return refuse("Falsche Datenbank, Abbruch\n");
    case DbState::earlier_version:
        // Of the current layout all the same: converting it with the
        // older layout's rules would destroy every record.
        return refuse("\x8eltere, unbekannte Datenbankversion, Abbruch\n");
    case DbState::later_version:
        return refuse("Neue, unbekannte Datenbankversion, Abbruch\n");
    // The message ends in "Abbruch", yet convert_records returns true for this verdict, so a
    // repeated run counts as a success.
    case DbState::same_version:
        log_printf("Datenbank bereits konvertiert, Abbruch\n");
        return Verdict::already_converted;
    case DbState::older_layout:
        return Verdict::convert;
    }
    // No case leads here; a state value outside the list is refused, not converted.
    return refuse_open(path, found.reason);
}

}  // namespace fendlow::convert
