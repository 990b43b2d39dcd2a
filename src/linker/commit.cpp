// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/commit.h"

#include <cstring>
#include <optional>
#include <utility>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/database_change.h"
#include "db/run_record.h"
#include "linker/after_commit.h"
#include "linker/database_states.h"

namespace fendlow::linker {

namespace {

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
void complete_new_outfile(Run& run, LineFile& reader, LineFile& writer, const BackupMove& backup)
{
    run.writer = nullptr;
    copy_late_bytes(reader, writer, backup.inputs().back());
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

}  // namespace

void copy_late_bytes(LineFile& reader, LineFile& writer, const std::string& input)
{
    const long grown = lf_copy_rest(reader.get(), writer.get());
    if (grown < 0)
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\nGrund: %s\n", lf_error_text(reader.get()));
    if (grown > 0)
        log_printf("\n%ld Bytes, die w\x84hrend des Laufs an %s angeh\x84ngt wurden, unver\x84ndert \x81" "bernommen\n",
                   grown, input.c_str());
}

[[noreturn]] void fail_rename(const std::string& from, const std::string& to, int error)
{
    fail_run("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\nGrund: %s\n", from.c_str(), to.c_str(),
             std::strerror(error));
}

[[noreturn]] void report_records_lost(const Settings& s, const FileNames& names)
{
    if (s.no_outfile)
        fail_run("\nBei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen\n");
    fail_run("\nBei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen, das Backup %s bleibt "
             "erhalten\n",
             names.backup.c_str());
}

void commit_night(Run& run, LineFile& reader, LineFile& writer, BackupMove& backup, const FileNames& names)
{
    const Settings& s = run.settings;
    sync_databases(run);
    if (!s.no_outfile) {
        run.record.content().new_outfile = identity_of_descriptor(lf_descriptor(writer.get()));
        complete_new_outfile(run, reader, writer, backup);
    }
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

    finish_changes({&run.id_change, &run.crc_change});
    if (!s.no_outfile) {
        rename_new_outfile(backup, names);
        finish_inputs(run.record);
    }
    if (const int error = run.record.remove())
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", run.record.path().c_str(), std::strerror(error));
}

}  // namespace fendlow::linker
