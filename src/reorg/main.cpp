// SPDX-License-Identifier: GPL-3.0-or-later
// reorgfendlow: keeps the Message-ID databases from growing without end.
//
// Every record older than its database's retention is removed, from the ID
// database fendlow.gdb and then, if there is one, from the CRC database
// skellan.gdb; with -r each database is rebuilt from the records that stay.

#include <cstdlib>

#include "common/exit_status.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "db/database_pass.h"
#include "reorg/run.h"
#include "reorg/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    // The end stamp on every way out once the log is open; status 2 for a
    // log that could not be written wholly.
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const std::optional<reorg::Settings> settings = reorg::parse_command_line(argc, argv);
    if (!settings)
        return reorg::print_usage(argv[0]);
    const std::string& dir = settings->database_dir;
    if (!open_run_log(dir + reorg::log_name, reorg::log_line_buffer, reorg::banner,
                      {database_path(dir, id_database_pass), database_path(dir, crc_database_pass)}))
        return exit_failure_status;
    // 0 after a complete run (a pass the period skipped, no CRC database),
    // 2 after every failure that fail_run logged.
    return run_guarded([&] { reorg::run_reorganiser(*settings); });
}
