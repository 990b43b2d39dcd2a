// SPDX-License-Identifier: GPL-3.0-or-later
// fendlow: threads the Usenet replies of the gateway's outfile for MausNet.
//
// The outfile is moved to its backup and copied line by line into a new
// outfile; every article's Message-ID is recorded with its Maus ID, and
// every reply whose parent is known gets its chain line.

#include <cstdlib>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "linker/run.h"
#include "linker/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const linker::Settings settings = linker::parse_command_line(argc, argv);
    return run_guarded([&] { linker::run_linker(settings); });
}
