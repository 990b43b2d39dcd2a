// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/record_scan.h"

#include "common/runlog.h"

namespace fendlow::reorg {

// Writes the trace line for each record that scan_records is about to hand to its visitor; below
// debug level 2 it does nothing.
void trace_record(const std::string& key, const std::string& value)
{
    if (debug_level > 1)
        log_printf("%s %s\n", key.c_str(), value.c_str());
}

}  // namespace fendlow::reorg
