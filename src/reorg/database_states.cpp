// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/database_states.h"

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/bucket_cache.h"
#include "db/db_recovery.h"
#include "db/db_state.h"
#include "db/new_database.h"
#include "db/records.h"
#include "db/database_file.h"
#include "db/snapshot.h"

namespace fendlow::reorg {

namespace {

[[noreturn]] void fail_open(const std::string& path, const std::string& reason)
{
    fail_run("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), reason.c_str());
}

[[noreturn]] void fail_version()
{
    fail_run("Falsche Datenbankversion, Abbruch\n");
}

// A file of no bytes, or a database without a record, is made anew with
// its version record, as the linker would have made it.
PassDatabase created(const DatabaseFile& at, std::string_view version, const char* message, RunRecord& record)
{
    const std::string& path = at.path;
    log_printf(message, path.c_str());
    NewDatabase made = create_database(at, version, GDBM_FAST, record);
    if (made.failure != NewDatabase::Failure::none)
        fail_open(path, made.reason);
    set_fixed_cache(made.db);
    return {DatabaseChange(std::move(made.db), path, at.file, record), false};
}

PassDatabase opened(const DatabaseFile& at, std::string_view version, RunRecord& record)
{
    const std::string& path = at.path;
    const int open_flags = GDBM_WRITER | GDBM_FAST;
    GdbmFile db = GdbmFile::open(path, open_flags);
    if (!db.is_open())
        fail_open(path, open_failure_text());
    PassDatabase opened{DatabaseChange(std::move(db), path, at.file, record), false};
    GdbmFile& file = opened.change.db();
    if (file.needs_recovery())
        opened.records_lost = recover_database(opened.change, open_flags) == Recovery::records_lost;
    set_fixed_cache(file);
    // Asked again of the file that is open now, recovered or swapped since
    // it was classified.
    const VersionRead stored = read_version_record(opened.change, open_flags);
    if (stored.failed)
        fail_open(path, file.error_text());
    opened.records_lost = opened.records_lost || stored.records_lost;
    if (!stored.value || value_text(*stored.value) != version)
        fail_version();
    return opened;
}

}  // namespace

PassDatabase open_for_pass(const std::string& path, std::string_view version, RunRecord& record)
{
    const DatabaseFile at = database_file(path);
    if (!at.refusal.empty())
        fail_open(path, at.refusal);
    const DbFinding found = classify(at.file, version);
    switch (found.state) {
    case DbState::snapshot_left:
        fail_run("%s", foreign_snapshot_message(at).c_str());
    case DbState::in_use:
    case DbState::missing:
    case DbState::unreadable:
        fail_open(path, found.reason);
    case DbState::no_bytes:
        return created(at, version, "Die Datenbank %s war leer (0 Bytes) und wird neu angelegt\n", record);
    case DbState::no_record:
        return created(at, version, "Die Datenbank %s enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n",
                       record);
    case DbState::needs_recovery:
    case DbState::same_version:
        return opened(at, version, record);
    case DbState::older_layout:
    case DbState::older_unknown:
    case DbState::no_version:
    case DbState::earlier_version:
    case DbState::later_version:
        fail_version();
    }
    fail_open(path, found.reason);
}

}  // namespace fendlow::reorg
