// SPDX-License-Identifier: GPL-3.0-or-later
// morlune: brings the databases of the older record layout into the current
// one, once, so that fendlow and reorgfendlow accept them.
//
// The ID database is always attempted, the CRC database only when its file
// is there.  A failed conversion is reported in the log (and with -v on the
// screen); the exit status stays 0.

#include <cstdlib>

#include "common/exit_status.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "db/database_pass.h"
#include "convert/run.h"
#include "convert/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    // The end stamp on every way out once the log is open; status 2 for a
    // log that could not be written wholly.
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const std::optional<convert::Settings> settings = convert::parse_command_line(argc, argv);
    if (!settings)
        return convert::print_usage(argv[0]);
    const std::string& dir = settings->database_dir;
    if (!open_run_log(dir + convert::log_name, convert::log_line_buffer, convert::banner,
                      {database_path(dir, id_database_pass), database_path(dir, crc_database_pass)}))
        return exit_failure_status;
    // A conversion that fails is reported in the log (and with -v on the
    // screen) and the status stays 0; only a signal, or a directory that
    // cannot be written to disk, ends the run with 2 through fail_run.
    return run_guarded([&] { convert::run_converter(*settings); });
}
