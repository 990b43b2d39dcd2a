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
//     before a recovery begins; before any of the night's inputs (the
//     backup, each further input) takes its name.  A file beside a
//     database or the outfile that no record names is never removed,
//     renamed or put back.
//  3. Until the commit, each database has its snapshot: the database as it
//     was before the run, beside its real file; and the gateway's outfile
//     is under the backup's name (or the outfile's, before it is moved),
//     each new outfile the gateway wrote since under a further input's, the
//     marker beside them (linker/backup_move.h).  Nothing that holds the
//     only copy of a message is truncated, replaced or removed before what
//     it holds is in a file on disk that the record names.
//  4. Before the commit: the databases are on disk and the library finds
//     them consistent, the new outfile is complete and on disk with the old
//     one's mode and owner, the statistics are in the log and the log is
//     whole.
//  5. The commit is one durable write (linker/commit.h): the record's
//     state "committed", with the new outfile's identity.  From then on
//     nothing goes back; what follows (snapshots removed,
//     the new outfile renamed over the outfile, the inputs removed under
//     -k, the record removed) is finishing work that this run does, or
//     the next run does from the record if this one is cut short.
//  6. The way back, on every failure before the commit, runs in the
//     destructors, in the reverse order of the owners' declaration in
//     run_linker: the outfile first (BackupMove: the backup back under the
//     outfile's name, then the marker removed; a night with further inputs
//     stays as it is, and its record carries it to the next run), then
//     each database
//     (DatabaseChange: the snapshot renamed back over it, then closed),
//     then the record, which goes last and only when nothing was left
//     undone.  A run cut short (a kill, a power cut) leaves the record, and
//     the next run does the same from it.
//  7. A signal only sets a flag; the run stops at its next stop point, and
//     not at all once the commit has begun.
#include "linker/run.h"

#include <sys/stat.h>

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
#include "linker/commit.h"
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

// A gateway that writes its outfile by name makes a new one while the night
// runs: once the night's inputs are threaded, a new outfile is moved behind
// them and threaded into the same new outfile, and again for the next one,
// so many times at most.  One that comes later still (a gateway that writes
// a new outfile faster than the run threads it, or in the moment before the
// rename) stays, and the rename at the commit does not replace it.
constexpr int take_in_rounds = 8;

// Room the night needs beyond its input: chain and n lines in the new
// outfile (a sixteenth of the input), and per database its snapshot (none
// where the file system shares a copy's blocks) and a growth of a quarter
// of the input, which no night's records come near (some 14% in the
// benchmarks' outfiles); and this much to spare.
constexpr unsigned long long spare_bytes = 64 * 1024;

void log_head(const Settings& s, const FileNames& names)
{
    log_database_head(s.database_dir);
    log_printf("Outfilename: %s\n", names.outfile.c_str());
}

// What the night reads, before anything is moved: the outfile, or the
// inputs of the interrupted night that this run finishes; ahead of them
// the complete new outfile of a committed night, copied unchanged.
std::vector<std::string> night_files(const Settings& s, const FileNames& names, const NightInputs& night,
                                     const RunContent& own)
{
    std::vector<std::string> files;
    if (!s.no_outfile && !own.done.empty())
        files.push_back(own.done);
    if (s.no_outfile || !night.resumed) {
        files.push_back(names.outfile);
        return files;
    }
    files.push_back(names.backup);
    files.insert(files.end(), night.further.begin(), night.further.end());
    if (night.takes_outfile)
        files.push_back(names.outfile);
    return files;
}

// What the night does to the outfile's file system before it needs the
// room: the backup of the night before goes (under that night's -k once
// what a gateway appended to it since is copied out, else replaced by the
// move), and that copy is made.  (freed, written)
std::pair<unsigned long long, unsigned long long> backup_before(const Settings& s, const FileNames& names,
                                                                const NightInputs& night, const RunContent& own)
{
    if (s.no_outfile || night.resumed)
        return {0, 0};
    const unsigned long long backup = file_size(names.backup);
    unsigned long long appended = 0;
    if (own.after_commit && own.rest.empty()) {
        const unsigned long long length = static_cast<unsigned long long>(own.after_commit->length);
        const unsigned long long now = file_size(own.after_commit->backup);
        appended = now > length ? now - length : 0;
    }
    return {backup, appended};
}

// The databases' needs first, so that a file system that holds both the
// databases and the outfile is named by the databases' directory.  What
// the night frees first is counted as free.
void require_room(const Settings& s, const FileNames& names, const std::vector<std::string>& files,
                  std::pair<unsigned long long, unsigned long long> backup)
{
    unsigned long long input = backup.second;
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
    if (!s.no_outfile) {
        const unsigned long long outfile_need = input + input / 16 + spare_bytes + backup.second;
        needs.push_back({names.new_outfile, outfile_need > backup.first ? outfile_need - backup.first : 0});
    }
    require_space(needs);
}

DatabaseChange open_database(Run& run, const std::string& path, std::string_view version, int& buffers)
{
    LinkerDatabase opened = db_open(path, version, buffers, run.record);
    buffers = opened.buffers;
    if (opened.records_lost)
        run.records_lost_in_recovery = true;
    return std::move(opened.change);
}

// The databases opened, and their snapshots taken unless the run changes
// nothing in them (-o): both named in one write of the record.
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
    if (run.settings.no_db_update)
        return;
    DatabaseChange* failed = nullptr;
    if (const int error = DatabaseChange::begin_together({&run.id_change, &run.crc_change}, failed))
        fail_snapshot(failed->file(), error);
}

// -B in KB, as the line files take it: a negative size counts as large.
int buffer_bytes(int kilobytes)
{
    return static_cast<int>(static_cast<unsigned>(kilobytes) * 1024u);
}

// The inputs of the night as the record names them before any of them
// takes its name (invariant 2).
void name_inputs(RunRecord& record, const std::vector<std::string>& inputs)
{
    RunContent& recorded = record.content();
    recorded.inputs.clear();
    for (const std::string& input : inputs)
        recorded.inputs.push_back(absolute_name(input));
}

// The night's inputs under the names they will have: the backup, the
// further inputs of a night taken over, the name the gateway's new outfile
// will get.  The backup of an earlier complete night goes first.
std::vector<std::string> plan_inputs(const FileNames& names, const NightInputs& night)
{
    std::vector<std::string> inputs{names.backup};
    if (!night.resumed) {
        BackupMove::drop_old_backup(names);
        return inputs;
    }
    inputs.insert(inputs.end(), night.further.begin(), night.further.end());
    if (night.takes_outfile)
        inputs.push_back(free_further_input(names));
    return inputs;
}

void move_outfile(BackupMove& backup, const FileNames& names, const NightInputs& night,
                  const std::vector<std::string>& planned)
{
    const BackupMove::Move moved = night.resumed ? backup.resume(names, night, planned.back()) : backup.move(names);
    if (moved == BackupMove::Move::no_marker)
        fail_run("\nFehler beim Anlegen des Outfiles, Abbruch\nGrund: %s\n", std::strerror(backup.error()));
    if (moved != BackupMove::Move::done)
        fail_rename(names.outfile, planned.back(), backup.error());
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
    // Before each line the run's lease is compared with the clock; every
    // 16384 lines, some 700 messages, a database that has grown large is no
    // longer mapped.
    run.record.keep_alive();  // before each line's stores: the lease is compared with the clock
    if ((++count & 16383u) == 0) {
        db_limit_mapping(run.id_db());
        db_limit_mapping(run.crc_db());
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

// The inputs one after the other, then each new outfile the gateway wrote
// meanwhile (take_in_rounds); the reader of the last one comes back, for
// complete_new_outfile.
void thread_night(Run& run, LineFile& reader, BackupMove& backup, const FileNames& names,
                  std::vector<std::string>& inputs, int size)
{
    Spinner spinner(512);
    unsigned count = 0;
    int taken_in = 0;
    for (std::size_t i = 0;; ++i) {
        run.ahead.begin_input(i);
        thread_input(run, reader.get(), spinner, count);
        if (i + 1 == inputs.size()) {
            struct stat outfile;
            if (run.writer == nullptr || taken_in == take_in_rounds || ::lstat(names.outfile.c_str(), &outfile) != 0)
                return;
            const std::string next = free_further_input(names);
            std::vector<std::string> named = backup.inputs();
            named.push_back(next);
            name_inputs(run.record, named);
            write_record(run.record);
            if (!backup.take_in(next))
                fail_rename(names.outfile, next, backup.error());
            log_printf("\nW\x84hrend des Laufs ist ein neues %s entstanden: es wird als %s mitbearbeitet\n",
                       names.outfile.c_str(), next.c_str());
            inputs.push_back(next);
            ++taken_in;
            copy_late_bytes(reader, *run.writer, inputs[i]);
        }
        lf_close(reader.release());
        reader = open_input(inputs[i + 1], size);
    }
}

// The complete new outfile of a committed night that could not take the
// outfile's name goes first, unchanged (db/run_files.h).
void copy_done(const RunContent& own, LineFile& writer, int size)
{
    if (own.done.empty())
        return;
    LineFile done = open_input(own.done, size);
    if (lf_copy_rest(done.get(), writer.get()) < 0)
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\nGrund: %s\n", lf_error_text(done.get()));
}

// What an unfinished run left is settled and the night's inputs checked,
// before anything else changes.
NightInputs prepare_night(const Settings& s, const FileNames& names, RunRecord& record)
{
    lock_database_directory(record, s.database_dir, "fendlow");
    settle_left_run(record);
    if (!s.no_outfile && names.backup == names.outfile)
        fail_run("\nDas Outfile tr\x84gt schon die Endung des Backups (.fdl), Abbruch\n");
    RunContent& own = record.content();
    const NightInputs night = s.no_outfile ? NightInputs{} : settle_interrupted_run(names, own);
    const std::vector<std::string> files = night_files(s, names, night, own);
    for (const std::string& file : files) {
        check_input(file);
        // What an earlier night left is read only: one this run cannot read
        // stops it before anything changes.
        if (file != names.outfile)
            require_readable(file);
    }
    require_room(s, names, files, backup_before(s, names, night, own));
    return night;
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
    recorded.inputs.clear();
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
    const std::vector<std::string> planned = s.no_outfile ? std::vector<std::string>{} : plan_inputs(names, night);
    if (!s.no_outfile)
        name_inputs(record, planned);
    // The outfile's side and the inputs named before the outfile moves: by
    // the snapshot's first write, or here where no database changes (-o).
    if (s.no_db_update)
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
        move_outfile(backup, names, night, planned);
        backup_gone_with_marker(record);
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
        int done_size = size;
        copy_done(record.content(), writer, done_size);
        log_printf("IO-Puffer: 2 * %u Bytes\n\n", static_cast<unsigned>(size));
    } else {
        log_printf("IO-Puffer: %u Bytes\n\n", static_cast<unsigned>(size));
    }
    log_printf("-- Verkettung aus ID\n+- Verkettung aus Datenbank\n*- Verkettung aus CRC-Datenbank\n"
               "#- Verkettung fehlgeschlagen\n?? Illegale MID\n?- Illegale RID\n\n");

    run.records.stamp = s.outfile_time ? outfile_mtime : static_cast<std::uint32_t>(std::time(nullptr));
    screen_printf("Bitte warten  ");
    record_night_ahead(run, inputs, size);
    thread_night(run, reader, backup, names, inputs, size);
    stop_point();
    commit_night(run, reader, writer, backup, names);
    if (run.records_lost_in_recovery)
        report_records_lost(s, names);
    log_set_aside_snapshots(names.id_database);
    log_set_aside_snapshots(names.crc_database);
    screen_printf("\bFertig.\n\n");
}

}  // namespace fendlow::linker
