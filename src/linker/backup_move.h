// The outfile moved aside to its backup for the length of a run.  Unless the
// run keeps the new outfile, the backup goes back under the outfile's name
// (over a partial new outfile), so that no message bound for MausNet is left
// under a name nobody reads.
#pragma once

#include <string>

namespace fendlow {

class BackupMove {
public:
    BackupMove() = default;
    BackupMove(const BackupMove&) = delete;
    BackupMove& operator=(const BackupMove&) = delete;
    ~BackupMove() { restore(); }

    // Renames the outfile to the backup name (replacing an old backup).
    bool move(const std::string& outfile, const std::string& backup);

    // The new outfile is complete: the backup stays a backup.
    void keep_new_outfile() { moved_ = false; }

    // Puts the backup back under the outfile's name, once.
    void restore();

private:
    std::string outfile_;
    std::string backup_;
    bool moved_ = false;
};

}  // namespace fendlow
