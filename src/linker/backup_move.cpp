#include "linker/backup_move.h"

#include <cstdio>

#include "common/runlog.h"

namespace fendlow {

bool BackupMove::move(const std::string& outfile, const std::string& backup)
{
    if (std::rename(outfile.c_str(), backup.c_str()) != 0)
        return false;
    outfile_ = outfile;
    backup_ = backup;
    moved_ = true;
    return true;
}

void BackupMove::restore()
{
    if (!moved_)
        return;
    moved_ = false;
    if (std::rename(backup_.c_str(), outfile_.c_str()) != 0)
        log_printf("\nFehler beim Zur\x81" "ckbenennen des Backups von %s\n nach %s\n", backup_.c_str(),
                   outfile_.c_str());
}

}  // namespace fendlow
