// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/interrupted_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "linker/no_replace.h"

namespace fendlow::linker {

namespace {

bool exists(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

void settle_interrupted_run(const FileNames& names)
{
    const char* marker = names.new_outfile.c_str();
    const char* outfile = names.outfile.c_str();
    const char* backup = names.backup.c_str();
    if (!exists(marker))
        return;
    if (same_file(marker, outfile)) {
        ::unlink(marker);
        log_printf("\nDer letzte Lauf wurde nach dem Umbenennen des neuen Outfiles unterbrochen: %s gel\x94scht\n",
                   marker);
        return;
    }
    if (!exists(backup)) {
        ::unlink(marker);
        log_printf("\nDer letzte Lauf wurde vor dem Verschieben des Outfiles unterbrochen: %s gel\x94scht\n", marker);
        return;
    }
    if (exists(outfile))
        fail_run("\nDer letzte Lauf wurde unterbrochen: %s ist noch vorhanden.\n"
                 "Die Mitteilungen stehen im Backup %s, Abbruch\n",
                 marker, backup);
    if (!rename_no_replace(backup, outfile))
        fail_run("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\n", backup, outfile);
    ::unlink(marker);
    log_printf("\nDer letzte Lauf wurde unterbrochen: das Backup %s ist wieder %s, %s gel\x94scht\n", backup, outfile,
               marker);
}

}  // namespace fendlow::linker
