// SPDX-License-Identifier: GPL-3.0-or-later
// reorgfendlow: keeps the Message-ID databases from growing without end.
//
// Every record older than its database's retention is removed, from the ID
// database fendlow.gdb and then, if there is one, from the CRC database
// skellan.gdb; with -r each database is rebuilt from the records that stay.

#include <cstdlib>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "reorg/run.h"
#include "reorg/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const reorg::Settings settings = reorg::parse_command_line(argc, argv);
    return run_guarded([&] { reorg::run_reorganiser(settings); });
}
