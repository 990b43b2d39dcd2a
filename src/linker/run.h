// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one linker run works with once its files are open.
#pragma once

#include "db/database_change.h"
#include "db/run_record.h"
#include "linker/any_order.h"
#include "linker/file_naming.h"
#include "linker/group_filter.h"
#include "linker/line_file.h"
#include "linker/message.h"
#include "linker/record_id.h"
#include "linker/settings.h"
#include "linker/umlauts.h"

namespace fendlow::linker {

struct Run {
    const Settings& settings;
    // The run's record (db/run_record.h), owned by run_linker.
    RunRecord& record;
    // The databases and the way back to them as they were before the run
    // (db/database_change.h); the CRC database is open only with -f or -F.
    DatabaseChange id_change;
    DatabaseChange crc_change;
    // The owner of the new outfile; none with -n.  A pointer, as the owner
    // lives in run_linker beside the outfile's move, where it is opened
    // after the databases and closed before the move is settled.
    LineFile* writer = nullptr;
    RecordStore records;  // stamp, value buffer
    // A recovery at the open could not read back every record: the run
    // goes on, but ends with status 2 and keeps the backup.
    bool records_lost_in_recovery = false;
    MessageState message;
    Counters counters;
    GroupFilter group_filter;
    UmlautSetting umlauts;
    // -A: what the first pass has recorded (any_order.h).
    RecordedAhead ahead;

    Run(const Settings& s, RunRecord& r) : settings(s), record(r), group_filter(s.group_filter) {}
    GdbmFile& id_db() { return id_change.db(); }
    GdbmFile& crc_db() { return crc_change.db(); }
    bool crc_on() const { return crc_change.is_open(); }
};

// The whole run from the open log on; throws RunAbort after a logged failure.
void run_linker(const Settings& settings, const FileNames& names);

}  // namespace fendlow::linker
