// SPDX-License-Identifier: GPL-3.0-or-later
// The night: the protocol that makes it all or nothing.
//
//  1. One run at a time in a database directory: the run holds the
//     directory's lock from its start to its exit (db/run_record.h), and
//     settles what an earlier run left before it changes anything
//     (db/settle.h), from that run's record alone.
//  2. The record is written and on disk before each step it announces:
//     before the first change; before a snapshot or a new database is
//     made (naming it); once a snapshot is on disk (with its identity);
//     before a recovery begins.  A file beside a database that no record
//     names is never removed, renamed or put back.
//  3. Until the commit, each database has its snapshot: the database as it
//     was before the run, beside its real file; and the gateway's outfile
//     is under the backup's name (or the outfile's, before it is moved),
//     the marker beside it (linker/backup_move.h).
//  4. Before the commit: the databases are on disk and the library finds
//     them consistent, the new outfile is complete and on disk with the old
//     one's mode and owner, the statistics are in the log and the log is
//     whole.
//  5. The commit is one durable write: the record's state "committed".
//     From then on nothing goes back; what follows (snapshots removed,
//     the new outfile renamed over the outfile, the inputs removed under
//     -k, the record removed) is finishing work that this run does, or
//     the next run does from the record if this one is cut short.
//  6. The way back, on every failure before the commit, runs in the
//     destructors, in the reverse order of the owners' declaration in
//     run_linker: the outfile first (BackupMove: the backup back under the
//     outfile's name, then the marker removed), then each database
//     (DatabaseChange: the snapshot renamed back over it, then closed),
//     then the record, which goes last and only when nothing was left
//     undone.  A run cut short (a kill, a power cut) leaves the record, and
//     the next run does the same from it.
//  7. A signal only sets a flag; the run stops at its next stop point, and
//     not at all once the commit has begun.
#include "linker/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "common/free_space.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/spinner.h"
#include "common/stop_signal.h"
#include "db/database_file.h"
#include "db/db_recovery.h"
#include "db/file_identity.h"
#include "db/log_head.h"
#include "db/records.h"
#include "db/run_record.h"
#include "db/set_aside_report.h"
#include "db/settle.h"
#include "db/snapshot.h"
#include "linker/after_commit.h"
#include "linker/any_order.h"
#include "linker/backup_move.h"
#include "linker/database_mapping.h"
#include "linker/database_states.h"
#include "linker/file_naming.h"
#include "linker/interrupted_run.h"
#include "linker/outfile_checks.h"
#include "linker/scanner.h"

namespace fendlow::linker {

namespace {

// A gateway that keeps the outfile open may go on writing into the
// backup while the run reads it: the reader goes on so many times over
// what came meanwhile, then the rest is copied as it is
// (complete_new_outfile).
constexpr int drain_rounds = 8;

// Room the night needs beyond its input: chain and n lines in the new
// outfile (a sixteenth of the input), and per database its snapshot (none
// where the file system shares a copy's blocks) and a growth of a quarter
// of the input, which no night's records come near (some 14% in the
// benchmarks' outfiles); and this much to spare.
constexpr unsigned long long spare_bytes = 64 * 1024;

[[noreturn]] void fail_rename(const std::string& from, const std::string& to, int error)
{
    fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\nGrund: %s\n", from.c_str(), to.c_str(),
             std::strerror(error));
}

void log_head(const Settings& s, const FileNames& names)
{
    log_database_head(s.database_dir);
    log_printf("Outfilename: %s\n", names.outfile.c_str());
}

// What the night reads, before anything is moved: the outfile, or the
// inputs of the interrupted night that this run finishes.
std::vector<std::string> night_files(const Settings& s, const FileNames& names, const NightInputs& night)
{
    if (s.no_outfile || !night.resumed)
        return {names.outfile};
    std::vector<std::string> files{names.backup};
    files.insert(files.end(), night.further.begin(), night.further.end());
    if (night.takes_outfile)
        files.push_back(names.outfile);
    return files;
}

// The databases' needs first, so that a file system that holds both the
// databases and the outfile is named by the databases' directory.
void require_room(const Settings& s, const FileNames& names, const std::vector<std::string>& files)
{
    unsigned long long input = 0;
    for (const std::string& file : files)
        input += file_size(file);
    std::vector<SpaceNeed> needs;
    if (!s.no_db_update) {
        for (const std::string* db : {&names.id_database, &names.crc_database}) {
            if (db == &names.crc_database && !s.crc_database)
                continue;
            const std::string file = database_file(*db).file;
            needs.push_back({file, snapshot_room(file) + input / 4 + spare_bytes});
        }
    }
    if (!s.no_outfile)
        needs.push_back({names.new_outfile, input + input / 16 + spare_bytes});
    require_space(needs);
}

// The database opened, and its snapshot taken unless the run changes
// nothing in it (-o).
DatabaseChange open_database(Run& run, const std::string& path, std::string_view version, int& buffers)
{
    LinkerDatabase opened = db_open(path, version, buffers, run.record);
    buffers = opened.buffers;
    if (opened.records_lost)
        run.records_lost_in_recovery = true;
    if (!run.settings.no_db_update)
        if (const int error = opened.change.begin())
            fail_snapshot(opened.change.file(), error);
    return std::move(opened.change);
}

void open_databases(Run& run, const FileNames& names)
{
    int buffers = run.settings.db_buffers;
    run.id_change = open_database(run, names.id_database, id_db_version, buffers);
    log_printf("DB-Puffer: %d", buffers);
    if (run.settings.crc_database) {
        run.crc_change = open_database(run, names.crc_database, crc_db_version, buffers);
        log_printf(" und %d", buffers);
    }
    log_printf("\n");
}

// -B in KB, as the line files take it: a negative size counts as large.
int buffer_bytes(int kilobytes)
{
    return static_cast<int>(static_cast<unsigned>(kilobytes) * 1024u);
}

void move_outfile(BackupMove& backup, const FileNames& names, const NightInputs& night)
{
    const BackupMove::Move moved = night.resumed ? backup.resume(names, night) : backup.move(names);
    if (moved == BackupMove::Move::no_marker)
        fail_run("\nFehler beim Anlegen des Outfiles, Abbruch\nGrund: %s\n", std::strerror(backup.error()));
    if (moved != BackupMove::Move::done)
        fail_rename(names.outfile, night.resumed ? further_input(names, static_cast<int>(night.further.size()) + 1)
                                                 : names.backup,
                    backup.error());
}

LineFile open_input(const std::string& path, int& size)
{
    LineFile reader(lf_open(path.c_str(), LineMode::read, &size));
    if (!reader)
        fail_run("\nFehler beim \x99" "ffnen des Outfiles, Abbruch\nGrund: %s\n", std::strerror(errno));
    lf_hold_partial(reader.get(), true);
    return reader;
}

void thread_line(Run& run, std::string_view line, Spinner& spinner, unsigned& count)
{
    // Every 64 lines the run shows it is alive; every 16384 lines, some 700
    // messages, a database that has grown large is no longer mapped.
    if ((++count & 63u) == 0) {
        run.record.keep_alive();
        if ((count & 16383u) == 0) {
            db_limit_mapping(run.id_db());
            db_limit_mapping(run.crc_db());
        }
    }
    if (debug_level >= 2)
        log_printf("<<%.*s\n", static_cast<int>(line.size()), line.data());
    spinner.step();
    scan_line(run, line);
    if (run.writer != nullptr)
        lf_putline(line, run.writer->get());
    if (debug_level >= 3)
        log_printf(">>%.*s\n", static_cast<int>(line.size()), line.data());
}

// Every line of one input, and what was written to it while it was read.
void thread_input(Run& run, LFILE* reader, Spinner& spinner, unsigned& count)
{
    std::string spill;
    std::string_view line;
    for (int round = 0;; ++round) {
        while (lf_nextline(reader, spill, line)) {
            stop_point();
            thread_line(run, line, spinner, count);
        }
        if (lf_failed(reader))
            fail_run("\nFehler beim Lesen des Outfiles, Abbruch\nGrund: %s\n", lf_error_text(reader));
        if (round == drain_rounds || !lf_grew(reader))
            break;
    }
    if (lf_take_held(reader, spill, line))
        thread_line(run, line, spinner, count);
}

// The inputs one after the other; the reader of the last one comes back,
// for complete_new_outfile.
void thread_night(Run& run, LineFile& reader, const std::vector<std::string>& inputs, int size)
{
    Spinner spinner(512);
    unsigned count = 0;
    for (std::size_t i = 0;; ++i) {
        run.ahead.begin_input(i);
        thread_input(run, reader.get(), spinner, count);
        if (i + 1 == inputs.size())
            return;
        lf_close(reader.release());
        reader = open_input(inputs[i + 1], size);
    }
}

// The figures at the end of the run log.
void log_statistics(const Counters& c)
{
    log_printf("\n%8d Mitteilungen und\n%8d Usenet-RIDs gefunden.\n%8d Usenet-MIDs und\n%8d CRCs gespeichert.\n",
               c.messages, c.references_found, c.message_ids_stored, c.crcs_stored);
    log_printf("%8d Verkettungen hergestellt,\n%8d davon aus der Usenet-Datenbank,\n%8d aus der CRC-Datenbank und\n"
               "%8d aus MausNet-RIDs.\n%8d fehlgeschlagen.\n%8d schon verkettet.\n",
               c.chains_made, c.chains_from_id_db, c.chains_from_crc_db, c.chains_from_maus, c.chains_failed,
               c.already_chained);
}

// Every change of the databases on disk, their snapshots still standing,
// and the library finds each of them consistent.
void sync_databases(Run& run)
{
    for (DatabaseChange* change : {&run.id_change, &run.crc_change})
        if (change->is_open() && !change->sync()) {
            log_printf("Fehler beim Schlie\x9e" "en der Datenbank %s\n", change->path().c_str());
            const bool damaged = change->db().needs_recovery() || !change->db().opens_sound();
            const char* reason = damaged ? gdbm_strerror(GDBM_NEED_RECOVERY) : change->db().error_text();
            fail_run("Grund: %s, Abbruch\n", reason);
        }
}

// The new outfile complete, with the old one's mode and owner, and on disk.
// A gateway that keeps the outfile
// open may have written into the backup since the reader last looked: that
// goes along unchanged, so that no run replaces a backup that holds
// messages nobody read.  A failure still writes the figures.
void complete_new_outfile(Run& run, LineFile& reader, LineFile& writer, const BackupMove& backup,
                          const FileNames& names)
{
    run.writer = nullptr;
    const long grown = lf_copy_rest(reader.get(), writer.get());
    if (grown < 0)
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\nGrund: %s\n", lf_error_text(reader.get()));
    if (grown > 0)
        log_printf("\n%ld Bytes, die w\x84hrend des Laufs an %s angeh\x84ngt wurden, unver\x84ndert \x81" "bernommen\n",
                   grown, names.backup.c_str());
    backup.give_mode(lf_descriptor(writer.get()));
    const bool synced = lf_sync(writer.get());
    const std::string reason = lf_error_text(writer.get());
    if (lf_close(writer.release()) != 0 || !synced) {
        log_printf("\nFehler beim Schlie\x9e" "en des Outfiles\nGrund: %s\n", reason.c_str());
        log_statistics(run.counters);
        fail_run("\nDie Datenbanken und das Outfile bleiben, wie sie vor dem Lauf waren, Abbruch\n");
    }
}

void rename_new_outfile(BackupMove& backup, const FileNames& names)
{
    switch (backup.commit()) {
    case BackupMove::Commit::done:
        return;
    case BackupMove::Commit::outfile_appeared:
        fail_run("\nW\x84hrend des Laufs ist ein neues %s entstanden.\n"
                 "Das neue Outfile bleibt unter %s, das Backup unter %s, Abbruch\n",
                 names.outfile.c_str(), names.new_outfile.c_str(), names.backup.c_str());
    case BackupMove::Commit::failed:
        fail_rename(names.new_outfile, names.outfile, backup.error());
    }
}

[[noreturn]] void report_records_lost(const Settings& s, const FileNames& names)
{
    if (s.no_outfile)
        fail_run("\nBei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen\n");
    fail_run("\nBei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen, das Backup %s bleibt "
             "erhalten\n",
             names.backup.c_str());
}

// What an unfinished run left is settled and the night's inputs checked,
// before anything else changes.
NightInputs prepare_night(const Settings& s, const FileNames& names, RunRecord& record)
{
    lock_database_directory(record, s.database_dir, "fendlow");
    settle_left_run(record);
    if (!s.no_outfile && names.backup == names.outfile)
        fail_run("\nDas Outfile tr\x84gt schon die Endung des Backups (.fdl), Abbruch\n");
    const NightInputs night = s.no_outfile ? NightInputs{} : settle_interrupted_run(names);
    const std::vector<std::string> files = night_files(s, names, night);
    for (const std::string& file : files)
        check_input(file);
    require_room(s, names, files);
    return night;
}

// The commit (invariants 4 and 5 at the head of this file).  A signal from here on changes
// nothing.  Until the record has committed, a failure puts back everything:
// the databases from their snapshots, the outfile from the backup.  From
// then on the night is complete, and what is left of it is finished by
// this run or, should it fail, by the next one.
void commit_night(Run& run, LineFile& reader, LineFile& writer, BackupMove& backup, const FileNames& names)
{
    const Settings& s = run.settings;
    sync_databases(run);
    if (!s.no_outfile)
        complete_new_outfile(run, reader, writer, backup, names);
    RunContent& recorded = run.record.content();
    const bool remove_inputs = s.delete_backup && !run.records_lost_in_recovery;
    std::optional<AfterCommit> after_commit = recorded.after_commit;  // -n: the one carried on
    if (!s.no_outfile) {
        recorded.inputs.clear();
        for (const std::string& input : backup.inputs())
            recorded.inputs.push_back(absolute_name(input));
        recorded.remove_inputs = remove_inputs;
        // The input the gateway's outfile was when the night began: a
        // gateway that keeps it open may write on into it.
        after_commit = backup_at_commit(backup.inputs().back(), lf_descriptor(reader.get()), remove_inputs);
    }
    lf_close(reader.release());
    log_statistics(run.counters);
    require_intact_log();

    const std::optional<AfterCommit> carried = std::exchange(recorded.after_commit, after_commit);
    if (const int error = run.record.commit()) {
        recorded.after_commit = carried;  // the night did not commit
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", run.record.path().c_str(), std::strerror(error));
    }
    backup.committed();

    finish_change(run.id_change);
    finish_change(run.crc_change);
    if (!s.no_outfile) {
        rename_new_outfile(backup, names);
        finish_inputs(run.record);
    }
    if (const int error = run.record.remove())
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", run.record.path().c_str(), std::strerror(error));
}

// What the record names before the first change: the outfile's side.
void record_outfile(RunRecord& record, const Settings& s, const FileNames& names)
{
    if (s.no_outfile)
        return;
    RunContent& recorded = record.content();
    recorded.outfile = absolute_name(names.outfile);
    recorded.marker = absolute_name(names.new_outfile);
    recorded.backup = absolute_name(names.backup);
}

}  // namespace

void run_linker(const Settings& s, const FileNames& names)
{
    log_head(s, names);
    refuse_any_order_without_records(s);
    // The record is the run's first owner and its last to go: the other
    // owners put back what they changed before it goes (invariant 6 at the
    // head of this file).
    RunRecord record;
    Run run(s, record);
    // The group file is compiled before anything changes: a run stopped
    // while it compiles leaves nothing to put back.  Its lines go into the
    // log once the input is open.
    run.group_filter.hold_log_lines();
    run.group_filter.read_group_file(names.group_file);
    const NightInputs night = prepare_night(s, names, record);
    record_outfile(record, s, names);
    const std::string rest = s.no_outfile ? std::string() : take_appended(record, night.resumed);
    write_record(record);

    if (s.have_extern_cfg) {
        log_printf("Extern.cfg: %s\n", s.extern_cfg.c_str());
        run.umlauts = read_umlaut_setting(s.extern_cfg, screen_output);
    }
    if (s.no_outfile)
        log_printf("Es wird kein Outfile generiert - Option -n\n");
    if (s.no_db_update)
        log_printf("Die Datenbanken werden nicht aktualisiert - Option -o\n");
    open_databases(run, names);

    BackupMove backup;
    std::uint32_t outfile_mtime = names.outfile_mtime;
    std::vector<std::string> inputs{names.outfile};
    if (!s.no_outfile) {
        move_outfile(backup, names, night);
        outfile_mtime = static_cast<std::uint32_t>(backup.original().st_mtime);
        inputs = backup.inputs();
        if (!rest.empty())
            inputs.insert(inputs.begin(), rest);
    }

    int size = buffer_bytes(s.outfile_buffer_kb);
    LineFile reader = open_input(inputs.front(), size);
    run.group_filter.write_held_lines();
    LineFile writer;
    if (!s.no_outfile) {
        writer.reset(lf_open(names.new_outfile.c_str(), LineMode::write, &size));
        if (!writer)
            fail_run("\nFehler beim Anlegen des Outfiles, Abbruch\nGrund: %s\n", std::strerror(errno));
        run.writer = &writer;
        log_printf("IO-Puffer: 2 * %u Bytes\n\n", static_cast<unsigned>(size));
    } else {
        log_printf("IO-Puffer: %u Bytes\n\n", static_cast<unsigned>(size));
    }
    log_printf("-- Verkettung aus ID\n+- Verkettung aus Datenbank\n*- Verkettung aus CRC-Datenbank\n"
               "#- Verkettung fehlgeschlagen\n?? Illegale MID\n?- Illegale RID\n\n");

    run.records.stamp = s.outfile_time ? outfile_mtime : static_cast<std::uint32_t>(std::time(nullptr));
    screen_printf("Bitte warten  ");
    record_night_ahead(run, inputs, size);
    thread_night(run, reader, inputs, size);
    stop_point();
    commit_night(run, reader, writer, backup, names);
    if (run.records_lost_in_recovery)
        report_records_lost(s, names);
    log_set_aside_snapshots(names.id_database);
    log_set_aside_snapshots(names.crc_database);
    screen_printf("\bFertig.\n\n");
}

}  // namespace fendlow::linker
