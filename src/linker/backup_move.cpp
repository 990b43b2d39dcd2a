// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/backup_move.h"

#include <cstdio>

#include "common/runlog.h"

namespace fendlow {

bool BackupMove::move(const std::string& outfile, const std::string& backup, const std::string& new_outfile)
{
    if (std::rename(outfile.c_str(), backup.c_str()) != 0)
        return false;
    outfile_ = outfile;
    backup_ = backup;
    new_outfile_ = new_outfile;
    moved_ = true;
    return true;
}

bool BackupMove::commit()
{
    if (std::rename(new_outfile_.c_str(), outfile_.c_str()) != 0) {
        log_printf("\nFehler beim Umbenennen des Outfiles von %s\n nach %s, Abbruch\n", new_outfile_.c_str(),
                   outfile_.c_str());
        return false;
    }
    moved_ = false;
    return true;
}

void BackupMove::restore()
{
    if (!moved_)
        return;
    moved_ = false;
    std::remove(new_outfile_.c_str());
    if (std::rename(backup_.c_str(), outfile_.c_str()) != 0)
        log_printf("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\n", backup_.c_str(),
                   outfile_.c_str());
}

}  // namespace fendlow
