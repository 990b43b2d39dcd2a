// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/interrupted_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/directory_sync.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/no_replace.h"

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

}  // namespace

NightInputs settle_interrupted_run(const FileNames& names)
{
    const std::string& marker = names.new_outfile;
    const std::string& outfile = names.outfile;
    const std::string& backup = names.backup;
    NightInputs night;
    // Without a marker there is nothing to settle, and the default NightInputs stands for the
    // outfile alone.
    if (!exists(marker))
        return night;
    // Has to come before the look at the backup: after a commit the backup may still be there, and
    // the finished night would be taken for an unfinished one.
    if (same_file(marker.c_str(), outfile.c_str())) {
        remove_marker(marker);
        log_printf("\nDer letzte Lauf wurde nach dem Umbenennen des neuen Outfiles unterbrochen: %s gel\x94scht\n",
                   marker.c_str());
        return night;
    }
    if (!exists(backup)) {
        remove_marker(marker);
        log_printf("\nDer letzte Lauf wurde vor dem Verschieben des Outfiles unterbrochen: %s gel\x94scht\n",
                   marker.c_str());
        return night;
    }
    // Counts up to the first missing number, so the names have to run without a gap from .1 on.
    for (int n = 1; exists(further_input(names, n)); ++n)
        night.further.push_back(further_input(names, n));
    night.takes_outfile = exists(outfile);
    if (night.further.empty() && !night.takes_outfile) {
        // The outfile was missing a moment ago; should one appear in between, the rename fails
        // instead of overwriting it.
        if (!rename_no_replace(backup.c_str(), outfile.c_str()))
            fail_run("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\nGrund: %s\n", backup.c_str(),
                     outfile.c_str(), std::strerror(errno));
        // The marker goes only after the backup is back. An interruption between the two steps
        // leaves a marker without a backup, which the next run settles in the branch above.
        remove_marker(marker);
        log_printf("\nDer letzte Lauf wurde unterbrochen: das Backup %s ist wieder %s, %s gel\x94scht\n",
                   backup.c_str(), outfile.c_str(), marker.c_str());
        return night;
    }
    // The backup holds that night's messages unchanged, the further inputs
    // and the new outfile what the gateway wrote since: all of them are
    // threaded now, in this order, into the marker.
    night.resumed = true;
    // This list serves only the log line; the caller learns the same order from resumed, further
    // and takes_outfile.
    std::vector<std::string> inputs{backup};
    inputs.insert(inputs.end(), night.further.begin(), night.further.end());
    if (night.takes_outfile)
        inputs.push_back(outfile);
    log_printf("\nDer letzte Lauf wurde unterbrochen: bearbeitet werden %s\n", joined(inputs).c_str());
    return night;
}

}  // namespace fendlow::linker
