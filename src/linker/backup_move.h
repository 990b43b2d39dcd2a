// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's way through a run: moved aside to its backup, the new one
// written beside it under a temporary name and renamed into place once it
// is complete.  Unless the run commits, the temporary file is removed and
// the backup goes back under the outfile's name, so that no message bound
// for MausNet is ever left under a name nobody reads.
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
    bool move(const std::string& outfile, const std::string& backup, const std::string& new_outfile);

    // The new outfile is complete: renames it over the outfile's name.
    bool commit();

    // Removes the new outfile and puts the backup back, once.
    void restore();

private:
    std::string outfile_;
    std::string backup_;
    std::string new_outfile_;
    bool moved_ = false;
};

}  // namespace fendlow
