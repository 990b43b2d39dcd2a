// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_recovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/directory_sync.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/database_file.h"
#include "db/records.h"
#include "db/run_files.h"
#include "db/snapshot.h"

namespace fendlow {

namespace {

// The copies that the library's recovery makes beside the database: its
// name, a '.' and six letters or digits.
bool is_recovery_copy(const std::string& name, const std::string& db_name)
{
    // The length comes first, so that the index of the '.' is within the name. For fendlow.gdb, 11
    // characters, only names of 18 can match, such as fendlow.gdb.a1B2c3.
    if (name.size() != db_name.size() + 7 || name.compare(0, db_name.size(), db_name) != 0 ||
        name[db_name.size()] != '.')
        return false;
    // The cast below is needed because isalnum is undefined for negative values, which a plain
    // char above 127 can have.
    for (std::size_t i = db_name.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

void log_recovered(const DatabaseChange& change, const gdbm_recovery& report)
{
    const char* path = change.path().c_str();
    const std::string kept = snapshot_name(change.file());
    if (report.failed_buckets == 0)
        log_printf("Die Datenbank %s war besch\x84" "digt und wurde wiederhergestellt: %zu Eintr\x84ge gerettet, "
                   "%zu verloren, 0 Buckets unlesbar, die besch\x84" "digte Datei bleibt bis zum Ende des Laufs unter %s erhalten\n",
                   path, report.recovered_keys, report.failed_keys, kept.c_str());
    else
        log_printf("Die Datenbank %s war besch\x84" "digt und wurde wiederhergestellt: %zu Eintr\x84ge gerettet, "
                   "%zu verloren und eine unbekannte Zahl in %zu unlesbaren Buckets, die besch\x84" "digte Datei "
                   "bleibt bis zum Ende des Laufs unter %s erhalten\n",
                   path, report.recovered_keys, report.failed_keys, report.failed_buckets, kept.c_str());
}

[[noreturn]] void refuse_recovered(const std::string& path, const char* reason)
{
    log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
    fail_run("Grund: %s\n", reason);
}

}  // namespace

std::vector<std::string> recovery_copies(const std::string& db_path)
{
    std::vector<std::string> found;
    const std::string directory = directory_of(db_path);
    // Without a slash the whole path is the name. From mail/fendlow.gdb comes fendlow.gdb, and the
    // loop puts mail/ back before each match, so that the results can be used as paths from the
    // same working directory.
    const std::string db_name = db_path.substr(db_path.rfind('/') == std::string::npos ? 0 : db_path.rfind('/') + 1);
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened gives the same empty list as one without copies.
    if (dir == nullptr)
        return found;
    while (const dirent* entry = ::readdir(dir))
        if (is_recovery_copy(entry->d_name, db_name))
            found.push_back(db_path.substr(0, db_path.size() - db_name.size()) + entry->d_name);
    ::closedir(dir);
    return found;
}

namespace {

// The outcome of one recovery, kept so that two can be compared. Equality covers all four fields,
// while lossless() looks only at what was lost.
struct Recovered {
    bool rebuilt = false;
    std::size_t saved = 0, lost = 0, unreadable_buckets = 0;
    bool lossless() const { return lost == 0 && unreadable_buckets == 0; }
    bool operator==(const Recovered&) const = default;
};

// The library's recovery; its line in the log where told to.
Recovered recover_once(DatabaseChange& change, bool logged)
{
    const std::string& path = change.path();
    if (const int error = change.begin(true))
        fail_snapshot(change.file(), error);

    RecordedDatabase& recorded = *change.record().content().database(change.file());
    recorded.recovering = true;
    recorded.copies_before = recovery_copies(change.file());
    write_record(change.record());
    const auto before = identity_of_descriptor(gdbm_fdesc(change.db().handle()));
    const unsigned long names = other_names(gdbm_fdesc(change.db().handle()));

    gdbm_recovery report{};
    if (gdbm_recover(change.db().handle(), &report, 0) != 0) {
        std::free(report.backup_name);
        const std::string reason = change.db().error_text();
        // Only what this recovery made: a name like theirs may be the sysop's.
        for (const std::string& copy : recovery_copies(change.file()))
            if (std::find(recorded.copies_before.begin(), recorded.copies_before.end(), copy) ==
                    recorded.copies_before.end() &&
                ::unlink(copy.c_str()) == 0)
                log_printf("Die unvollst\x84ndige Kopie %s der Wiederherstellung wurde gel\x94scht\n", copy.c_str());
        fail_run("Die Datenbank %s ist besch\x84" "digt und konnte nicht wiederhergestellt werden: %s, Abbruch\n",
                 path.c_str(), reason.c_str());
    }
    std::free(report.backup_name);
    change.keep_alive();
    const auto after = identity_of_descriptor(gdbm_fdesc(change.db().handle()));
    if (before && after && after->same_file(*before)) {
        // The library's check found every bucket whole: nothing was rebuilt.
        log_printf("Die Datenbank %s wurde gepr\x81" "ft und ist unbesch\x84" "digt\n", path.c_str());
        return {};
    }
    // The recovered file reaches the disk before the record names it: the
    // library wrote it with write(2) and renamed it into place without a
    // sync of its own that covers it all.  Then its name.
    errno = 0;
    if (!change.db().sync()) {
        const int error = errno;
        std::string reason = change.db().error_text();
        if (error != 0)
            reason += std::string(": ") + std::strerror(error);
        fail_run("Die Datenbank %s ist besch\x84" "digt und konnte nicht wiederhergestellt werden: %s, Abbruch\n",
                 path.c_str(), reason.c_str());
    }
    sync_directory_of(change.file());
    RecordedDatabase& now = *change.record().content().database(change.file());
    now.recovered = after;
    write_record(change.record());
    if (logged) {
        log_recovered(change, report);
        log_other_names_keep_old(path, names);  // the recovered file is a new one
    }
    if (report.recovered_keys == 0)
        refuse_recovered(path, "die Wiederherstellung hat keinen Eintrag gerettet");
    const auto version = change.db().fetch(version_key);
    if (!version && change.db().at_end())
        refuse_recovered(path, "die Wiederherstellung hat den Versionseintrag verloren");
    return {true, report.recovered_keys, report.failed_keys, report.failed_buckets};
}

}  // namespace

Recovery recover_database(DatabaseChange& change, int open_flags)
{
    const Recovered first = recover_once(change, true);
    if (first.lossless())
        return Recovery::whole;
    if (const int error = change.restart_from_snapshot(open_flags))
        fail_run("\nFehler beim Zur\x81" "cklegen der Sicherungskopie %s nach %s: %s, Abbruch\n",
                 snapshot_name(change.file()).c_str(), change.file().c_str(), std::strerror(error));
    const Recovered second = recover_once(change, false);
    if (!(second == first))
        fail_run("Die Datenbank %s ist besch\x84" "digt und konnte nicht wiederhergestellt werden: die zweite "
                 "Wiederherstellung rettete %zu Eintr\x84ge statt %zu, also ist ein Lesefehler aufgetreten; die Datenbank bleibt, "
                 "wie sie war, Abbruch\n",
                 change.path().c_str(), second.saved, first.saved);
    return Recovery::records_lost;
}

VersionRead read_version_record(DatabaseChange& change, int open_flags)
{
    VersionRead read;
    GdbmFile& db = change.db();
    read.value = db.fetch(version_key);
    // A missing record ends the read with at_end() and starts no recovery; only a failed read of a
    // database that the library calls inconsistent does.
    if (!read.value && !db.at_end() && db.needs_recovery()) {
        read.records_lost = recover_database(change, open_flags) == Recovery::records_lost;
        // db still refers to the open database, though the recovery may have closed it and opened
        // it anew.
        read.value = db.fetch(version_key);
    }
    // Judged by the last read: no value and no failure means that the database has no version
    // record.
    read.failed = !read.value && !db.at_end();
    return read;
}

void log_recovery_needed(const std::string& path)
{
    log_printf("Die Datenbank %s ist besch\x84" "digt und muss erst wiederhergestellt werden "
               "(das tun fendlow und reorgfendlow), Abbruch\n",
               path.c_str());
}

void fail_snapshot(const std::string& db_file, int error)
{
    struct stat in_the_way;
    if (error == EEXIST && ::lstat(snapshot_copy_name(db_file).c_str(), &in_the_way) == 0)
        fail_run("\nDie Sicherungskopie %s kann nicht angelegt werden: im Weg liegt die Datei %s, die kein Lauf "
                 "angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n",
                 snapshot_name(db_file).c_str(), snapshot_copy_name(db_file).c_str());
    fail_run("\nDie Sicherungskopie %s kann nicht angelegt werden: %s, Abbruch\n", snapshot_name(db_file).c_str(),
             std::strerror(error));
}

}  // namespace fendlow
