// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/interrupted_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/directory_sync.h"
#include "common/no_replace.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/file_identity.h"

namespace fendlow::linker {

namespace {

bool exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // present.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The marker goes for good: checked, and written to disk.
void remove_marker(const std::string& marker)
{
    if (::unlink(marker.c_str()) != 0)
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", marker.c_str(), std::strerror(errno));
    // The removal survives a crash only once the directory itself is on the disk.
    sync_directory_of(marker);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The recorded further inputs that are on disk, under this run's names.
std::vector<std::string> recorded_further(const FileNames& names, const RunContent& own)
{
    std::vector<std::string> further;
    const std::string prefix = own.backup + ".";
    for (const std::string& input : own.inputs) {
        if (input.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string number = input.substr(prefix.size());
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string name = further_input(names, std::stoi(number));
        if (exists(name))
            further.push_back(name);
    }
    return further;
}

}  // namespace

std::string free_further_input(const FileNames& names)
{
    int n = 1;
    while (exists(further_input(names, n)))
        ++n;
    return further_input(names, n);
}

NightInputs settle_interrupted_run(const FileNames& names, RunContent& own)
{
    const std::string& marker = names.new_outfile;
    const std::string& outfile = names.outfile;
    const std::string& backup = names.backup;
    NightInputs night;
    if (!own.outfile_unfinished) {
        if (exists(marker))
            fail_run("\nNeben dem Outfile liegt die Datei %s, die kein Lauf angelegt hat: bitte pr\x81"
                     "fen und entfernen, Abbruch\n",
                     marker.c_str());
        return night;
    }
    if (own.outfile != absolute_name(outfile) || own.backup != absolute_name(backup))
        fail_run("\nDer Lauf mit dem Outfile %s ist nicht abgeschlossen: bitte zuerst fendlow mit diesem Outfile "
                 "laufen lassen, Abbruch\n",
                 own.outfile.c_str());
    // From here on this run owns that night's outfile side.
    own.outfile_unfinished = false;
    if (!exists(backup)) {
        if (exists(marker)) {
            remove_marker(marker);
            log_printf("\nDer letzte Lauf wurde vor dem Verschieben des Outfiles unterbrochen: %s gel\x94scht\n",
                       marker.c_str());
        }
        return night;
    }
    night.further = recorded_further(names, own);
    night.takes_outfile = exists(outfile);
    if (night.further.empty() && !night.takes_outfile) {
        if (!rename_no_replace(backup.c_str(), outfile.c_str()))
            fail_run("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\nGrund: %s\n", backup.c_str(),
                     outfile.c_str(), std::strerror(errno));
        sync_directory_of(outfile);
        if (exists(marker))
            remove_marker(marker);
        log_printf("\nDer letzte Lauf wurde unterbrochen: das Backup %s ist wieder %s, %s gel\x94scht\n",
                   backup.c_str(), outfile.c_str(), marker.c_str());
        return night;
    }
    // The backup holds that night's messages unchanged, the further inputs
    // and the new outfile what the gateway wrote since: all of them are
    // threaded now, in this order, into a new marker; the old one holds
    // nothing that they do not.
    night.resumed = true;
    std::vector<std::string> inputs{backup};
    inputs.insert(inputs.end(), night.further.begin(), night.further.end());
    if (night.takes_outfile)
        inputs.push_back(outfile);
    log_printf("\nDer letzte Lauf wurde unterbrochen: bearbeitet werden %s\n", joined(inputs).c_str());
    return night;
}

}  // namespace fendlow::linker
