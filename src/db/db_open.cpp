// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_open.h"

#include <sys/stat.h>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/db_state.h"
#include "db/new_database.h"
#include "db/records.h"
#include "db/database_file.h"
#include "db/snapshot.h"

namespace fendlow {

namespace {

// Turns a path into an open database of the wanted version, or ends the run. db_open() resolves
// the name, classifies the file and then either creates a database, opens the one that is there or
// refuses. Both successful ways set the cache and wrap the handle in a DatabaseChange, which the
// caller goes on to use for its changes. db_limit_mapping() is for later, while the database
// grows.
constexpr int min_buffers = 30;

// A file past the mapping limit is opened without the mapping.
int mapping_flag(const std::string& path)
{
    struct stat status;
    // The limit itself is still mapped: 2097152 bytes give 0, one byte more gives GDBM_NOMMAP. A
    // file that cannot be examined also gives 0, which leaves the open to report the trouble.
    return ::stat(path.c_str(), &status) == 0 && status.st_size > mapping_limit ? GDBM_NOMMAP : 0;
}

// The open message, and the library's reason on a line of its own.
[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
    fail_run("Grund: %s\n", reason.c_str());
}

[[noreturn]] void refuse_in_use()
{
    fail_run("Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n");
}

[[noreturn]] void refuse_version()
{
    fail_run("!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n");
}

// Only a lack of memory, as the library reports it, is taken for one.
void set_cache(GdbmFile& db, const std::string& path, int& buffers)
{
    // buffers is a reference, so a lowered size reaches the LinkerDatabase that the caller gets.
    if (db.set_cache_size(buffers))
        return;
    // A request for 200 that fails for lack of memory is tried again with 30. A request for 30 has
    // nothing lower to fall back on and goes on to the messages below.
    if (db.last_error() == GDBM_MALLOC_ERROR && buffers > min_buffers) {
        buffers = min_buffers;
        if (db.set_cache_size(buffers)) {
            log_printf("Warnung: Speichermangel, die Anzahl der Puffer f\x81r\n%s wurde auf 30 verkleinert\n",
                       path.c_str());
            return;
        }
    }
    // This looks at the latest attempt, so a retry that failed for another reason is reported with
    // that reason.
    if (db.last_error() != GDBM_MALLOC_ERROR)
        refuse(path, db.error_text());
    fail_run("Speichermangel, die Datenbank %s konnte nicht ge\x94" "ffnet werden\n", path.c_str());
}

// A new database in place of nothing, of a file of no bytes or of a
// database without a record; message (with the path) first, if any.
LinkerDatabase created(const DatabaseFile& at, std::string_view version, int buffers, const char* message,
                       RunRecord& record)
{
    const std::string& path = at.path;
    if (message != nullptr)
        log_printf(message, path.c_str());
    NewDatabase made = create_database(at, version, linker_open_flags, record);
    // The failure cases need no break, because fail_run and refuse do not return.
    switch (made.failure) {
    case NewDatabase::Failure::none:
        break;
    case NewDatabase::Failure::in_use:
        fail_run("Die Datenbank %s kann nicht zum Schreiben ge\x94" "ffnet werden\n", path.c_str());
    case NewDatabase::Failure::version_not_stored: {
        // Copied into strings because %s needs a terminated text, which a string_view does not
        // promise.
        const std::string key(version_key), text(version);
        fail_run("Schl\x81ssel %s\nWert %s\nnicht in %s eingef\x81gt, Abbruch\n", key.c_str(), text.c_str(),
                 path.c_str());
    }
    case NewDatabase::Failure::other:
        refuse(path, made.reason);
    }
    set_cache(made.db, path, buffers);
    return {DatabaseChange(std::move(made.db), path, at.file, record), buffers, false};
}

// A database of the linker's version, recovered first where it needs it.
LinkerDatabase opened(const DatabaseFile& at, std::string_view version, int buffers, RunRecord& record)
{
    const std::string& path = at.path;
    const int open_flags = GDBM_WRITER | linker_open_flags | mapping_flag(at.file);
    GdbmFile db = GdbmFile::open(path, open_flags);
    if (!db.is_open()) {
        if (gdbm_errno == GDBM_CANT_BE_WRITER)
            refuse_in_use();
        refuse(path, open_failure_text());
    }
    // Wrapped before any recovery: the recovery takes its snapshot through the change, and an
    // abort from here on puts that snapshot back.
    LinkerDatabase opened{DatabaseChange(std::move(db), path, at.file, record), buffers, false};
    // The reference is to the member inside the change, so it stays good when a recovery closes
    // the database and opens it again.
    GdbmFile& file = opened.change.db();
    if (file.needs_recovery())
        opened.records_lost = recover_database(opened.change, open_flags) == Recovery::records_lost;
    set_cache(file, path, opened.buffers);
    // Asked again of the file that is open now, recovered or swapped since
    // it was classified.
    const VersionRead stored = read_version_record(opened.change, open_flags);
    // Tested before the version: a failed read also has no value and would otherwise be reported
    // as a wrong version.
    if (stored.failed)
        refuse(path, file.error_text());
    // Either recovery may have lost records, and the later result must not wipe out the earlier
    // one.
    opened.records_lost = opened.records_lost || stored.records_lost;
    if (!stored.value || value_text(*stored.value) != version)
        refuse_version();
    return opened;
}

}  // namespace

LinkerDatabase db_open(const std::string& path, std::string_view version, int buffers, RunRecord& record)
{
    if (buffers < min_buffers)
        buffers = min_buffers;
    const DatabaseFile at = database_file(path);
    if (!at.refusal.empty())
        refuse(path, at.refusal);
    const DbFinding found = classify(at.file, version);
    switch (found.state) {
    case DbState::snapshot_left:
        // The message goes in as an argument, since a percent sign in the path would be taken for
        // a format.
        fail_run("%s", foreign_snapshot_message(at).c_str());
    case DbState::in_use:
        refuse_in_use();
    case DbState::missing:
        return created(at, version, buffers, nullptr, record);
    case DbState::no_bytes:
        return created(at, version, buffers, "Die Datenbank %s war leer (0 Bytes) und wird neu angelegt\n", record);
    case DbState::no_record:
        return created(at, version, buffers,
                       "Die Datenbank %s enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n", record);
    // Both states go the same way, because opened() asks the library itself whether a recovery is
    // needed.
    case DbState::needs_recovery:
    case DbState::same_version:
        return opened(at, version, buffers, record);
    case DbState::unreadable:
        refuse(path, found.reason);
    case DbState::older_layout:
    case DbState::older_unknown:
    case DbState::no_version:
    case DbState::earlier_version:
    case DbState::later_version:
        refuse_version();
    }
    // Reached only with a state that the switch does not list.
    refuse(path, found.reason);
}

void db_limit_mapping(GdbmFile& db)
{
    if (!db.is_open())
        return;
    int mapped = 0;
    // Once the mapping is off, later calls end here.
    if (gdbm_setopt(db.handle(), GDBM_GETMMAP, &mapped, sizeof mapped) != 0 || mapped == 0)
        return;
    struct stat status;
    // The size comes from the open descriptor, not from a name.
    if (::fstat(gdbm_fdesc(db.handle()), &status) != 0 || status.st_size <= mapping_limit)
        return;
    // Should the library refuse, the database just stays mapped.
    int off = 0;
    gdbm_setopt(db.handle(), GDBM_SETMMAP, &off, sizeof off);
}

}  // namespace fendlow
