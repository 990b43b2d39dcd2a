// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a night: its commit and the finishing work behind it
// (invariants 4 and 5 in linker/run.cpp).
#pragma once

#include <string>

#include "linker/backup_move.h"
#include "linker/file_naming.h"
#include "linker/line_file.h"
#include "linker/run.h"

namespace fendlow::linker {

// A rename of the outfile's side failed: logged, RunAbort{2}.
[[noreturn]] void fail_rename(const std::string& from, const std::string& to, int error);

// The databases and the new outfile on disk, the statistics and the log
// whole, the record committed; then the snapshots go, the new outfile takes
// the outfile's name and the inputs go as the night asked.  A signal from
// here on changes nothing.  A failure before the record's commit puts back
// everything (the owners' way back); after it, what is left is finished by
// the next run from the record.  reader: the night's last input, at the
// end of what the run read of it.
void commit_night(Run& run, LineFile& reader, LineFile& writer, BackupMove& backup, const FileNames& names);

// What the gateway wrote into the input of reader after the run met its end
// (a gateway that keeps the file open) goes into writer unchanged, with one
// log line naming the input; a read error ends the run (RunAbort{2}).
void copy_late_bytes(LineFile& reader, LineFile& writer, const std::string& input);

// A recovery at the open lost records: the night is complete, the run ends
// with status 2 and the backup stays (RunAbort{2}).
[[noreturn]] void report_records_lost(const Settings& s, const FileNames& names);

}  // namespace fendlow::linker
