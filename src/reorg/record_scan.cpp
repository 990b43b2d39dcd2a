// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/record_scan.h"

#include "common/run_abort.h"
#include "common/runlog.h"

namespace fendlow::reorg {

void trace_record(const std::string& key, const std::string& value)
{
    if (debug_level > 1)
        log_printf("%s %s\n", key.c_str(), value.c_str());
}

void fail_reading(const GdbmFile& db, const std::string& path)
{
    fail_run("Fehler beim Lesen von %s: %s, Abbruch\n", path.c_str(), db.error_text());
}

}  // namespace fendlow::reorg
