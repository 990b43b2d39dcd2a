// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/log_head.h"

#include <gdbm.h>

#include "common/runlog.h"

namespace fendlow {

void log_database_head(const std::string& database_dir)
{
    log_printf("%s\n\nDatabasepfad: %s\n", gdbm_version, database_dir.c_str());
}

}  // namespace fendlow
