// SPDX-License-Identifier: GPL-3.0-or-later
// Everything one linker run works with once its files are open.
#pragma once

#include <cstdint>
#include <string>

#include "db/gdbm_file.h"
#include "linker/group_filter.h"
#include "linker/line_file.h"
#include "linker/message.h"
#include "linker/settings.h"
#include "linker/umlauts.h"

namespace fendlow::linker {

struct Run {
    const Settings& settings;
    GdbmFile id_db;
    GdbmFile crc_db;          // open only with -f or -F
    LFILE* writer = nullptr;  // the new outfile; none with -n
    std::uint32_t stamp = 0;  // the run time stamp of every record stored
    MessageState message;
    Counters counters;
    GroupFilter group_filter;
    UmlautSetting umlauts;
    std::string value_buffer;  // a record's value while it is made
    // A store failed for another reason than a present key, or a database
    // could not be closed: the run goes on, so that the outfile reaches
    // MausNet, but ends with status 2 and keeps the backup, from which a
    // run with -n can still teach the database what it missed.
    bool records_lost = false;
    // A database that the library found inconsistent in the middle of the
    // run (a store that failed half way on a full disk) is recovered once.
    bool recovery_tried = false;

    explicit Run(const Settings& s) : settings(s), group_filter(s.group_filter) {}
    bool crc_on() const { return crc_db.is_open(); }
};

// The whole run from the open log on; throws RunAbort after a logged failure.
void run_linker(const Settings& settings);

}  // namespace fendlow::linker
