// SPDX-License-Identifier: GPL-3.0-or-later
// The backup of a committed night, after the commit.  A gateway that keeps
// the outfile open across the night writes on into the file the run moved
// to the backup's name.  So a night does not remove its backup at once
// (not even under -k): its record keeps how long the backup was at the
// commit (db/run_record.h), and the next night, before anything else,
// copies what came since into outfile.fdl.rest, which it threads first,
// and only then removes the backup under -k.  Nothing such a gateway
// writes is lost.
#pragma once

#include <optional>
#include <string>

#include "db/run_record.h"

namespace fendlow::linker {

// What the night before left: the rest of its backup copied out (one log
// line), the backup removed where that night had -k.  The rest to thread
// first, or an empty name.  A night that this run takes over threads its
// backup whole, what came since included: then there is nothing to copy.
// The caller writes the record next.  A failure ends the run (RunAbort{2}).
// A backup removed beside the night's marker (record.content().marker) stays
// named in the record until the marker's directory sync has written its
// removal too (backup_gone_with_marker); one elsewhere has its directory
// synced at once.
std::string take_appended(RunRecord& record, bool taken_over);

// The night's marker, and with it the removal of the backup of the night
// before beside it, is on disk: the record no longer names that backup.
void backup_gone_with_marker(RunRecord& record);

// For the commit: the length of the night's last input (the backup, or the
// gateway's outfile a night taken over moved behind it) as the run has read
// it, for the next night.  reader_fd: the descriptor the run read it
// through, at the end of what it read.  The record takes it with its
// commit, and only then.
std::optional<AfterCommit> backup_at_commit(const std::string& last_input, int reader_fd, bool remove);

// After the commit: under -k the inputs go but the last one (the next
// night removes it), and the rest that was threaded first goes in any case.
void finish_inputs(RunRecord& record);

}  // namespace fendlow::linker
