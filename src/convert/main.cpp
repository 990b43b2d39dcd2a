// SPDX-License-Identifier: GPL-3.0-or-later
// morlune: brings the databases of the older record layout into the current
// one, once, so that fendlow and reorgfendlow accept them.
//
// The ID database is always attempted, the CRC database only when its file
// is there.  A failed conversion is reported in the log (and with -v on the
// screen); the exit status stays 0.

#include <cstdlib>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "common/stop_signal.h"
#include "convert/run.h"
#include "convert/settings.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    std::atexit(log_exit_handler);
    install_stop_handlers();
    const convert::Settings settings = convert::parse_command_line(argc, argv);
    return run_guarded([&] { convert::run_converter(settings); });
}
