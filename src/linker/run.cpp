// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/run.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/spinner.h"
#include "common/stop_signal.h"
#include "db/db_open.h"
#include "db/log_head.h"
#include "db/records.h"
#include "linker/backup_move.h"
#include "linker/file_naming.h"
#include "linker/interrupted_run.h"
#include "linker/scanner.h"

namespace fendlow::linker {

namespace {

[[noreturn]] void fail_rename(const std::string& from, const std::string& to)
{
    fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\n", from.c_str(), to.c_str());
}

void log_head(const Settings& s, const FileNames& names)
{
    log_database_head(s.database_dir);
    log_printf("Outfilename: %s\n", names.outfile.c_str());
}

void open_databases(Run& run, const FileNames& names)
{
    int buffers = run.settings.db_buffers;
    // Records that a recovery of a database could not read back are lost
    // as a failed store's are.
    run.id_db = db_open(names.id_database, id_db_version, buffers, run.records.lost);
    log_printf("DB-Puffer: %d", buffers);
    if (run.settings.crc_database) {
        run.crc_db = db_open(names.crc_database, crc_db_version, buffers, run.records.lost);
        log_printf(" und %d", buffers);
    }
    log_printf("\n");
}

// -B in KB, as the line files take it: a negative size counts as large.
int buffer_bytes(int kilobytes)
{
    return static_cast<int>(static_cast<unsigned>(kilobytes) * 1024u);
}

void copy_lines(Run& run, LFILE* reader)
{
    const bool write = !run.settings.no_outfile;
    Spinner spinner(512);
    std::string spill;
    std::string_view line;
    unsigned count = 0;
    while (lf_nextline(reader, spill, line)) {
        stop_point();
        // Every 16384 lines, some 700 messages: a database that has grown
        // large is no longer mapped.
        if ((++count & 16383u) == 0) {
            db_limit_mapping(run.id_db);
            db_limit_mapping(run.crc_db);
        }
        if (debug_level >= 2)
            log_printf("<<%.*s\n", static_cast<int>(line.size()), line.data());
        spinner.step();
        scan_line(run, line);
        if (write)
            lf_putline(line, run.writer->get());
        if (debug_level >= 3)
            log_printf(">>%.*s\n", static_cast<int>(line.size()), line.data());
    }
    if (lf_failed(reader))
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\n");
}

// Closing writes the library's cached buckets: a failure loses records.
void close_database(Run& run, GdbmFile& db, const std::string& path)
{
    if (db.is_open() && !db.close()) {
        log_printf("Fehler beim Schlie\x9e" "en der Datenbank %s\n", path.c_str());
        run.records.lost = true;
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

[[noreturn]] void report_records_lost(const Settings& s, const FileNames& names)
{
    if (s.no_outfile)
        fail_run("\nNicht alle Eintr\x84ge wurden gespeichert\n");
    fail_run("\nNicht alle Eintr\x84ge wurden gespeichert, das Backup %s bleibt erhalten\n", names.backup.c_str());
}

void move_outfile(BackupMove& backup, const FileNames& names)
{
    switch (backup.move(names)) {
    case BackupMove::Move::done:
        return;
    case BackupMove::Move::no_marker:
        fail_run("\nFehler beim Anlegen des Outfiles, Abbruch\n");
    case BackupMove::Move::not_renamed:
        fail_rename(names.outfile, names.backup);
    }
}

// A gateway that keeps the outfile open goes on writing into the backup
// while the run reads it: what it appended after the reader met the end
// goes along unchanged, so that the next run does not replace a backup
// that holds messages nobody read.  The new outfile reaches the disk
// before it takes the outfile's name.
void commit_outfile(LineFile& reader, LineFile& writer, BackupMove& backup, const FileNames& names)
{
    const long grown = lf_copy_rest(reader.get(), writer.get());
    if (grown < 0)
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\n");
    if (grown > 0)
        log_printf("\n%ld Bytes, die w\x84hrend des Laufs an %s angeh\x84ngt wurden, unver\x84ndert \x81" "bernommen\n",
                   grown, names.backup.c_str());
    const bool synced = lf_sync(writer.get());
    if (lf_close(writer.release()) != 0 || !synced)
        fail_run("\nFehler beim Schlie\x9e" "en des Outfiles\n");
    stop_point();
    switch (backup.commit()) {
    case BackupMove::Commit::done:
        return;
    case BackupMove::Commit::outfile_appeared:
        fail_run("\nW\x84hrend des Laufs ist ein neues %s entstanden.\n"
                 "Das neue Outfile bleibt unter %s, das Backup unter %s, Abbruch\n",
                 names.outfile.c_str(), names.new_outfile.c_str(), names.backup.c_str());
    case BackupMove::Commit::failed:
        fail_rename(names.new_outfile, names.outfile);
    }
}

}  // namespace

void run_linker(const Settings& s)
{
    const FileNames names = derive_file_names(s);
    open_run_log(names.run_log, log_line_buffer, banner);
    log_head(s, names);
    if (!s.no_outfile && names.backup == names.outfile)
        fail_run("\nDas Outfile tr\x84gt schon die Endung des Backups (.fdl), Abbruch\n");
    if (!s.no_outfile)
        settle_interrupted_run(names);

    Run run(s);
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
    if (!s.no_outfile) {
        move_outfile(backup, names);
        outfile_mtime = static_cast<std::uint32_t>(backup.original().st_mtime);
    }

    int size = buffer_bytes(s.outfile_buffer_kb);
    LineFile reader(lf_open(names.backup.c_str(), LineMode::read, &size));
    if (!reader)
        fail_run("\nFehler beim \x99" "ffnen des Outfiles, Abbruch\n");
    run.group_filter.read_group_file(names.group_file);
    LineFile writer;
    if (!s.no_outfile) {
        writer.reset(lf_open(names.new_outfile.c_str(), LineMode::write, &size));
        if (!writer)
            fail_run("\nFehler beim Anlegen des Outfiles, Abbruch\n");
        run.writer = &writer;
        log_printf("IO-Puffer: 2 * %u Bytes\n\n", static_cast<unsigned>(size));
    } else {
        log_printf("IO-Puffer: %u Bytes\n\n", static_cast<unsigned>(size));
    }
    log_printf("-- Verkettung aus ID\n+- Verkettung aus Datenbank\n*- Verkettung aus CRC-Datenbank\n"
               "#- Verkettung fehlgeschlagen\n?? Illegale MID\n?- Illegale RID\n\n");

    run.records.stamp = s.outfile_time ? outfile_mtime : static_cast<std::uint32_t>(std::time(nullptr));
    screen_printf("Bitte warten  ");
    copy_lines(run, reader.get());

    // The databases are on disk before the new outfile takes the name.
    close_database(run, run.id_db, names.id_database);
    close_database(run, run.crc_db, names.crc_database);
    if (!s.no_outfile) {
        run.writer = nullptr;
        commit_outfile(reader, writer, backup, names);
        if (s.delete_backup && !run.records.lost)
            ::unlink(names.backup.c_str());
    }
    lf_close(reader.release());
    log_statistics(run.counters);
    if (run.records.lost)
        report_records_lost(s, names);
    screen_printf("\bFertig.\n\n");
}

}  // namespace fendlow::linker
