// SPDX-License-Identifier: GPL-3.0-or-later
// The scan of a pass over every record of a database, one at a time, in
// the library's key order.
#pragma once

#include <string>

#include "common/spinner.h"
#include "common/stop_signal.h"
#include "db/database_failure.h"
#include "db/gdbm_file.h"

namespace fendlow::reorg {

// At debug level 2 and up: key and value, each as text up to its first
// 0 byte (so the value's stamp bytes stand in front of its text).
void trace_record(const std::string& key, const std::string& value);

// For each key: stop on a signal, advance the scan spinner, fetch the value (a key without one
// is passed over), trace, and hand key and value to visit.  Nothing may be
// deleted from the database while the scan runs.  A key iteration or fetch
// that fails is never taken for the end of the database: the scan stops
// there through fail_reading.
template <class Visit>
void scan_records(const GdbmFile& db, Visit&& visit)
{
    Spinner spinner(64);
    auto key = db.first_key();
    for (; key; key = db.next_key(*key)) {
        stop_point();
        spinner.step();
        const auto value = db.fetch(*key);
        if (!value && !db.at_end())
            fail_reading(db);
        if (!value)
            continue;
        trace_record(*key, *value);
        visit(*key, *value);
    }
    if (!db.at_end())
        fail_reading(db);
}

}  // namespace fendlow::reorg
