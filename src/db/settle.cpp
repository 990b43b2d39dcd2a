// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/settle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/directory_sync.h"
#include "common/no_replace.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/db_recovery.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/run_files.h"
#include "db/snapshot.h"

namespace fendlow {

namespace {

// A database that the library can read: its header, and its version record
// (or the plain absence of one).
bool sound_database(const std::string& path)
{
    const GdbmFile db = GdbmFile::open(path, GDBM_READER | GDBM_NOMMAP);
    // The handle is looked at before the fetch: a file that opens but is marked as needing
    // recovery already counts as unsound.
    if (!db.is_open() || db.needs_recovery())
        return false;
    const auto version = db.fetch(version_key);
    // An empty fetch alone could also be a read error; only at_end() tells that the key is simply
    // not there.
    return version || db.at_end();
}

// The snapshot of a database that its run found damaged and recovered: a
// file the library still opens (the run opened it), needing recovery or
// not; bytes that are no database at all were never that file.
bool damaged_database(const std::string& path)
{
    const GdbmFile db = GdbmFile::open(path, GDBM_READER | GDBM_NOMMAP);
    return db.is_open() || gdbm_errno == GDBM_NEED_RECOVERY;
}

void rename_or_fail(const std::string& from, const std::string& to)
{
    // rename replaces whatever holds the new name in one step, so a caller must have decided
    // beforehand that the old file may go.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        fail_run("\nFehler beim Umbenennen von %s nach %s: %s, Abbruch\n", from.c_str(), to.c_str(),
                 std::strerror(errno));
    sync_directory_of(to);
}

void remove_or_fail(const std::string& path)
{
    // A name that is already gone counts as success, so a settling repeated after a cut can pass
    // over the same files again; the directory is synced in that case too.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", path.c_str(), std::strerror(errno));
    sync_directory_of(path);
}

// changed_since's answer for a database that is gone: no text, set_aside
// words that case on its own.
constexpr const char* database_missing = "missing";

// The first free name for a snapshot set aside; it is renamed there
// without replacing anything (linked, then its old name removed).  A
// name that holds the snapshot already is the link of a settling cut
// short before the removal.
void set_aside(const std::string& snapshot, const std::string& db_file, const char* why)
{
    const auto found = regular_identity_at(snapshot);
    for (int n = 1;; ++n) {
        const std::string aside = set_aside_name(db_file, n);
        const auto there = regular_identity_at(aside);
        if ((found && there && there->same_file(*found)) ||
            ::linkat(AT_FDCWD, snapshot.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) {
            remove_or_fail(snapshot);
            if (why == database_missing) {
                refusal_printf("\nDer letzte Lauf wurde unterbrochen, aber die Datenbank %s fehlt seitdem: die Sicherungskopie des Laufs liegt jetzt unter %s; bitte pr\x81" "fen, ob sie wieder die Datenbank werden soll, Abbruch\n",
                           db_file.c_str(), aside.c_str());
                return;
            }
            refusal_printf("\nDer letzte Lauf wurde unterbrochen, aber %s: %s bleibt, wie sie ist, die Sicherungskopie "
                       "des Laufs liegt jetzt unter %s; bitte beide vergleichen, Abbruch\n",
                       why, db_file.c_str(), aside.c_str());
            return;
        }
        if (errno != EEXIST)
            fail_run("\nFehler beim Umbenennen von %s nach %s: %s, Abbruch\n", snapshot.c_str(), aside.c_str(),
                     std::strerror(errno));
    }
}

// The name under which a settling that was itself cut short set the
// snapshot aside already; empty when it did not.
std::string set_aside_already(const RecordedDatabase& db)
{
    for (int n = 1; n < 1000; ++n) {
        const std::string name = set_aside_name(db.file, n);
        const auto aside = regular_identity_at(name);
        if (!aside)
            return {};
        if (*aside == *db.snapshot)
            return name;
    }
    return {};
}

// The database is the file the run worked on, not written since its lease.
const char* changed_since(const RecordedDatabase& db, const LeftRecord& left)
{
    const auto now = identity_at(db.file);
    if (!now)
        return database_missing;
    const bool same = (db.before && now->same_file(*db.before)) || (db.recovered && now->same_file(*db.recovered)) ||
                      (db.recovering && made_by_run(db.file, left));
    if (!same)
        return "unter dem Namen der Datenbank steht seitdem eine andere Datei";
    // A settling that copied the snapshot back into the file wrote it until
    // then.  The change time counts, which no tool sets back (a copy that
    // keeps the times, touch -d): the time of last change alone proves
    // nothing.
    const timespec written_until = db.put_back_until && left.lease_end.tv_sec < *db.put_back_until
                                       ? timespec{*db.put_back_until, 0}
                                       : left.lease_end;
    struct stat status;
    if (::stat(db.file.c_str(), &status) != 0 || !not_later(now->modified, written_until) ||
        !not_later(status.st_ctim, written_until))
        return "die Datenbank wurde seitdem ge\x84ndert";
    return nullptr;
}

// The database holds the snapshot's bytes again: renamed back, or copied
// back into its own file (which then has the snapshot's size and time).
bool put_back_already(const RecordedDatabase& db, const FileIdentity& now)
{
    if (now == *db.snapshot)
        return true;
    return db.before && now.same_file(*db.before) && now.size == db.snapshot->size &&
           now.modified.tv_sec == db.snapshot->modified.tv_sec &&
           now.modified.tv_nsec == db.snapshot->modified.tv_nsec;
}

// The run was cut short after its record named a snapshot made without a
// name and before the snapshot took its name: the database is the file it
// copied, unchanged since (size, time of last change), and its inode has
// not changed since the copy came to be (the change time, which no tool
// sets back, lies before the copy's birth).  A database written after the
// copy began, by the run or by anybody, is not taken for one.
bool never_named(const RecordedDatabase& db, const FileIdentity& now)
{
    if (!db.before || !(now == *db.before) || !db.snapshot->born_known())
        return false;
    struct stat status;
    return ::stat(db.file.c_str(), &status) == 0 && !not_later(db.snapshot->birth, status.st_ctim);
}

// How long a copy back may write into the database before the record
// announces it again, and how often it does.
constexpr std::time_t put_back_lease_seconds = 10;
constexpr std::time_t put_back_renewal_seconds = 3;

// The snapshot's bytes go back into a database's own file (it has other
// names) under an announcement in the left record: until when the copy may
// write there (put-back-until), renewed while it goes on, so that a
// settling cut short in the copy is settled again by the run after it.
// The rest of the record keeps the lease it had.
void put_back_in_place(const RecordedDatabase& db, const LeftRecord& left, RunRecord& record)
{
    LeftRecord announced = left;
    RecordedDatabase* entry = announced.content.database(db.file);
    const auto announce = [&] {
        entry->put_back_until = std::time(nullptr) + put_back_lease_seconds;
        return record.write_left(announced);
    };
    if (const int error = announce())
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
    const auto renew = [&] {
        if (std::time(nullptr) + put_back_lease_seconds - put_back_renewal_seconds < *entry->put_back_until)
            return;
        announce();  // should it fail, a copy cut short after the announcement sets the snapshot aside
    };
    if (const int error = put_back_snapshot(db.file, renew))
        fail_run("\nFehler beim Zur\x81" "cklegen der Sicherungskopie %s nach %s: %s, Abbruch\n",
                 snapshot_name(db.file).c_str(), db.file.c_str(), std::strerror(error));
}

// False when the snapshot was set aside.
bool put_back(const RecordedDatabase& db, const LeftRecord& left, RunRecord& record)
{
    const std::string snapshot = snapshot_name(db.file);
    const auto found = regular_identity_at(snapshot);
    if (!found) {
        const auto now = identity_at(db.file);
        if (now && put_back_already(db, *now))
            return true;  // put back by a settling that was cut short
        if (now && never_named(db, *now))
            return true;  // the database was not changed
        // Still under the copy's name: the snapshot never took its name,
        // and the database was not changed (the copy goes with the rest).
        if (const auto copy = regular_identity_at(snapshot_copy_name(db.file)); copy && *copy == *db.snapshot)
            return true;
        if (const std::string aside = set_aside_already(db); !aside.empty()) {
            refusal_printf("\nDer letzte Lauf wurde unterbrochen: seine Sicherungskopie von %s liegt schon unter %s; "
                       "bitte beide vergleichen, Abbruch\n",
                       db.file.c_str(), aside.c_str());
            return false;
        }
        refusal_printf("\nDer letzte Lauf wurde unterbrochen, aber seine Sicherungskopie %s fehlt: %s bleibt, wie sie "
                   "ist; bitte pr\x81" "fen, Abbruch\n",
                   snapshot.c_str(), db.file.c_str());
        return false;
    }
    const char* why = nullptr;
    if (*found != *db.snapshot)
        why = "die Sicherungskopie ist nicht mehr die, die er angelegt hat";
    else if (db.snapshot_of_damaged ? !damaged_database(snapshot) : !sound_database(snapshot))
        why = "die Sicherungskopie ist keine lesbare Datenbank";
    else
        why = changed_since(db, left);
    if (why != nullptr) {
        set_aside(snapshot, db.file, why);
        return false;
    }
    if (has_other_names(db.file))
        put_back_in_place(db, left, record);
    else if (const int error = put_back_snapshot(db.file))
        fail_run("\nFehler beim Zur\x81" "cklegen der Sicherungskopie %s nach %s: %s, Abbruch\n", snapshot.c_str(),
                 db.file.c_str(), std::strerror(error));
    log_printf("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie %s ist wieder %s\n", snapshot.c_str(),
               db.file.c_str());
    return true;
}

// Only the wording of the log depends on this; what may be removed is decided in remove_made.
const char* what_it_is(const RecordedDatabase& db, const std::string& file)
{
    if (file == snapshot_copy_name(db.file))
        return "die unvollst\x84ndige Sicherungskopie";
    if (file == snapshot_name(db.file))
        return "die Sicherungskopie";
    if (file == new_database_name(db.file))
        return "die unvollst\x84ndige neue Datenbank";
    if (file == replacement_name(db.file))
        return "die tempor\x84re Datenbank";
    return "die Datei";
}

void remove_made(const RecordedDatabase& db, const LeftRecord& left, bool committed)
{
    for (const std::string& file : db.creates) {
        if (file == db.file || (db.snapshot && file == snapshot_name(db.file)))
            continue;  // the snapshot is settled by its identity
        if (committed && db.replacement && file == replacement_name(db.file))
            continue;
        const auto found = regular_identity_at(file);
        // The copy of a snapshot whose identity the record gives is the
        // run's by that identity alone.
        const bool ours = db.snapshot && file == snapshot_copy_name(db.file) ? found && *found == *db.snapshot
                                                                             : found && made_by_run(file, left);
        if (!ours)
            continue;
        remove_or_fail(file);
        log_printf("\nDer letzte Lauf wurde unterbrochen: %s %s wurde gel\x94scht\n", what_it_is(db, file),
                   file.c_str());
    }
    if (!db.recovering)
        return;
    for (const std::string& copy : recovery_copies(db.file)) {
        if (std::find(db.copies_before.begin(), db.copies_before.end(), copy) != db.copies_before.end() ||
            !made_by_run(copy, left))
            continue;
        remove_or_fail(copy);
        log_printf("\nDer letzte Lauf wurde unterbrochen: die unvollst\x84ndige Kopie einer Wiederherstellung %s "
                   "wurde gel\x94scht\n",
                   copy.c_str());
    }
}

bool undo(const RecordedDatabase& db, const LeftRecord& left, RunRecord& record)
{
    const bool whole = !db.snapshot || put_back(db, left, record);
    if (!whole)
        return false;  // nothing else is touched beside it
    remove_made(db, left, false);
    return true;
}

void finish(const RecordedDatabase& db, const LeftRecord& left)
{
    if (db.snapshot) {
        const auto found = regular_identity_at(snapshot_name(db.file));
        if (found && *found == *db.snapshot) {
            if (const int error = remove_snapshot(db.file))
                fail_run("\nFehler beim L\x94schen der Sicherungskopie %s: %s, Abbruch\n",
                         snapshot_name(db.file).c_str(), std::strerror(error));
            log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: die Sicherungskopie %s wurde "
                       "gel\x94scht\n",
                       snapshot_name(db.file).c_str());
        }
    }
    if (db.replacement) {
        const std::string replacement = replacement_name(db.file);
        const auto found = regular_identity_at(replacement);
        const auto now = identity_at(db.file);
        if (found && *found == *db.replacement) {
            if (db.before && now && *now == *db.before) {
                rename_or_fail(replacement, db.file);
                log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: die neue Datenbank %s ist "
                           "jetzt %s\n",
                           replacement.c_str(), db.file.c_str());
            } else {
                remove_or_fail(replacement);
                log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen, aber %s wurde seitdem "
                           "ge\x84ndert: die neue Datenbank %s wurde verworfen\n",
                           db.file.c_str(), replacement.c_str());
            }
        }
    }
    remove_made(db, left, true);
}

}  // namespace

bool made_by_run(const std::string& path, const LeftRecord& left)
{
    const auto birth = born_at(path);
    if (!birth)
        return false;
    const timespec start{left.content.start - 1, 0};
    return not_later(start, *birth) && not_later(*birth, left.lease_end);
}

bool is_new_outfile(const RunContent& c, const std::string& path)
{
    const auto now = c.new_outfile ? regular_identity_at(path) : std::nullopt;
    return now && now->same_file(*c.new_outfile);
}

bool finish_outfile(const RunContent& c)
{
    if (c.marker.empty() || c.outfile_unfinished)
        return false;
    struct stat marker, outfile;
    const bool marked = ::lstat(c.marker.c_str(), &marker) == 0;
    const bool named = ::lstat(c.outfile.c_str(), &outfile) == 0;
    bool set_aside = false;
    if (!marked && is_new_outfile(c, committed_outfile_name(c.backup)))
        set_aside = true;  // an earlier settling was cut short after the rename
    // The outfile is still the file the night read: its move to the backup
    // did not reach the disk (a power cut), and the new outfile holds all of
    // it.
    const auto named_file = named && c.after_commit ? regular_identity_at(c.outfile) : std::nullopt;
    const bool read_by_night = named_file && named_file->same_file(c.after_commit->identity);
    if (marked && read_by_night) {
        if (std::rename(c.marker.c_str(), c.outfile.c_str()) != 0)
            fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\nGrund: %s\n", c.marker.c_str(),
                     c.outfile.c_str(), std::strerror(errno));
        sync_directory_of(c.outfile);
        log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: %s ist jetzt %s\n", c.marker.c_str(),
                   c.outfile.c_str());
    } else if (marked && named && (marker.st_dev != outfile.st_dev || marker.st_ino != outfile.st_ino)) {
        // The gateway has written a new outfile meanwhile: the complete new
        // outfile goes ahead of the next night's, unchanged, and holds all
        // that an earlier one of its kind held.
        const std::string done = committed_outfile_name(c.backup);
        const bool moved = c.done == done ? std::rename(c.marker.c_str(), done.c_str()) == 0
                                          : rename_no_replace(c.marker.c_str(), done.c_str());
        if (!moved)
            fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\nGrund: %s\n", c.marker.c_str(),
                     done.c_str(), std::strerror(errno));
        sync_directory_of(done);
        log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen, der Gateway hat ein neues %s "
                   "geschrieben: %s ist jetzt %s und steht unver\x84ndert am Anfang des n\x84" "chsten Outfiles\n",
                   c.outfile.c_str(), c.marker.c_str(), done.c_str());
        set_aside = true;
    } else if (marked && !named) {
        if (!rename_no_replace(c.marker.c_str(), c.outfile.c_str()))
            fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\nGrund: %s\n", c.marker.c_str(),
                     c.outfile.c_str(), std::strerror(errno));
        sync_directory_of(c.outfile);
        log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: %s ist jetzt %s\n", c.marker.c_str(),
                   c.outfile.c_str());
    } else if (marked) {
        remove_or_fail(c.marker);  // a second name of the outfile, left by a link and unlink
    }
    if (!c.remove_inputs)
        return set_aside;
    for (const std::string& input : c.inputs) {
        if (c.after_commit && input == c.after_commit->backup)
            continue;  // it goes once the next night has looked at it
        struct stat status;
        if (::lstat(input.c_str(), &status) != 0)
            continue;
        remove_or_fail(input);
        log_printf("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: %s wurde gel\x94scht\n", input.c_str());
    }
    return set_aside;
}

void lock_database_directory(RunRecord& record, const std::string& database_dir, const std::string& program)
{
    if (record.lock(database_dir, program))
        return;
    const int error = errno;
    const std::string locked = directory_of(record.path());
    if (error == EWOULDBLOCK)
        refuse_run("\nIm Verzeichnis %s l\x84uft schon ein anderer Lauf, Abbruch\n", locked.c_str());
    refuse_run("\nDas Verzeichnis %s kann nicht ge\x94" "ffnet werden: %s, Abbruch\n", locked.c_str(),
               std::strerror(error));
}

void settle_left_run(RunRecord& record)
{
    const LeftRecord left = record.left();
    // A record this run obeys (or none): a copy the run before left under
    // the copy's name is this run's to replace, and goes when it ends.
    if (left.kind == LeftRecord::Kind::none || left.kind == LeftRecord::Kind::found)
        record.take_left_copy();
    switch (left.kind) {
    case LeftRecord::Kind::none:
        return;
    case LeftRecord::Kind::unreadable:
        refuse_run("\nDie Laufakte %s eines fr\x81heren Laufs ist nicht lesbar (%s): bitte pr\x81" "fen, Abbruch\n",
                 record.path().c_str(), left.reason.c_str());
    case LeftRecord::Kind::damaged:
        refuse_run("\nDie Laufakte %s eines fr\x81heren Laufs ist besch\x84" "digt (%s) und wird nicht befolgt; nichts "
                 "wurde ver\x84ndert: bitte pr\x81" "fen, Abbruch\n",
                 record.path().c_str(), left.reason.c_str());
    case LeftRecord::Kind::link:
        refuse_run("\nDie Laufakte %s eines Laufs ist ein symbolischer Link und wird nicht befolgt; nichts wurde "
                 "ver\x84ndert: bitte den Link entfernen, Abbruch\n",
                 record.path().c_str());
    case LeftRecord::Kind::foreign:
        refuse_run("\nDie Laufakte %s eines Laufs wurde in einem anderen Verzeichnis angelegt (kopiert oder "
                 "verschoben) und wird hier nicht befolgt; nichts wurde ver\x84ndert. In einer Kopie des "
                 "Datenbankverzeichnisses darf sie gel\x94scht werden, das Original bleibt, wie es ist; eine "
                 "Sicherungskopie *.snap der Kopie ist der Stand vor dem unterbrochenen Lauf, Abbruch\n",
                 record.path().c_str());
    case LeftRecord::Kind::found:
        break;
    }
    const RunContent& c = left.content;
    if (c.state() == RunState::complete) {
        // Nothing to settle: what it carries goes on with this run's record,
        // which stays on disk as it is until this run writes its own.
        RunContent carried = c;
        if (!carried.rest.empty() && !regular_identity_at(carried.rest))
            carried.rest.clear();
        if (!carried.done.empty() && !regular_identity_at(carried.done))
            carried.done.clear();
        record.carry(carried);
        return;
    }
    const bool whole = settle_databases(left, record);
    const bool linker_night_done = c.committed() && !c.outfile_unfinished && !c.marker.empty();
    const bool set_aside = c.committed() && finish_outfile(c);
    // What a completed night left to the next linker run goes on with this
    // run's record; the rest of a night that did not commit is still to
    // be threaded first, and so is the rest that a committed reorganiser's
    // or converter's record carried.
    RunContent carried;
    carried.after_commit = c.after_commit;
    carried.outfile_directory = c.outfile_directory;
    if (!c.rest.empty() && regular_identity_at(c.rest)) {
        if (c.state() == RunState::committed && c.program == "fendlow" && !c.outfile_unfinished)
            remove_or_fail(c.rest);  // threaded into that night
        else
            carried.rest = c.rest;
    }
    // A committed night's new outfile that goes ahead of the next one: it
    // went into that night's new outfile, which has the outfile's name now
    // or is the one that goes ahead.
    if (set_aside)
        carried.done = committed_outfile_name(c.backup);
    else if (!c.done.empty() && regular_identity_at(c.done)) {
        if (linker_night_done && !is_new_outfile(c, c.done))
            remove_or_fail(c.done);
        else
            carried.done = c.done;
    }
    // The outfile's side of a linker night that did not commit: the next
    // linker run settles it (linker/interrupted_run.h).
    if ((!c.committed() || c.outfile_unfinished) && !c.inputs.empty()) {
        carried.outfile = c.outfile;
        carried.marker = c.marker;
        carried.backup = c.backup;
        carried.inputs = c.inputs;
        carried.outfile_unfinished = true;
    }
    record.carry(carried);
    if (const int error = record.remove())
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
    if (!whole)
        throw RunAbort{};  // each line is logged
}

bool settle_databases(const LeftRecord& left, RunRecord& record)
{
    bool whole = true;
    for (const RecordedDatabase& db : left.content.databases) {
        if (left.content.committed())
            finish(db, left);
        else if (!undo(db, left, record))
            whole = false;
    }
    return whole;
}

}  // namespace fendlow
