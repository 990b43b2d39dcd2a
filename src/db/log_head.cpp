// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/log_head.h"

#include <gdbm.h>

#include "common/runlog.h"
#include "db/block_size.h"

namespace fendlow {

// Writes the library version and database directory to the log, then a warning if the block size
// setting is unusable.
void log_database_head(const std::string& database_dir)
{
    log_printf("%s\n\nDatabasepfad: %s\n", gdbm_version, database_dir.c_str());
    // The literal is split after \x94 because the following c would be read as another hex digit.
    if (const char* setting = unusable_block_size_setting())
        log_printf("Warnung: FENDLOW_BLOCK_SIZE=%s ist keine Zweierpotenz von 1024 bis 65536, neue Datenbanken "
                   "erhalten Bl\x94" "cke von %d Bytes\n",
                   setting, default_block_size);
}

}  // namespace fendlow
