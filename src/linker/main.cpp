// SPDX-License-Identifier: GPL-3.0-or-later
// fendlow: threads the Usenet replies of the gateway's outfile for MausNet.
//
// The outfile is moved to its backup and copied line by line into a new
// outfile; every article's Message-ID is recorded with its Maus ID, and
// every reply whose parent is known gets its chain line.

#include <cstdlib>

#include "common/exit_status.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "linker/file_naming.h"
#include "linker/run.h"
#include "linker/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    // The end stamp on every way out once the log is open; status 2 for a
    // log that could not be written wholly.
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const std::optional<linker::Settings> settings = linker::parse_command_line(argc, argv);
    if (!settings)
        return linker::print_usage(argv[0]);
    const linker::FileNames names = linker::derive_file_names(*settings);
    if (!open_run_log(names.run_log, linker::log_line_buffer, linker::banner,
                      {names.id_database, names.crc_database}))
        return exit_failure_status;
    // 0 after a complete run, 2 after every failure that fail_run logged.
    return run_guarded([&] { linker::run_linker(*settings, names); });
}
