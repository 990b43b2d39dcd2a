// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP end a run as a failure does.  The handler only
// notes the signal; the work asks at its next line or record, logs which
// signal it was and unwinds through RunAbort, so that every owner closes or
// puts back what it holds.
#pragma once

#include <csignal>

namespace fendlow {

// The signal that asked the run to stop, 0 while none has.
extern volatile std::sig_atomic_t stop_signal;

// Installs the handler for the three signals.
void install_stop_handlers();

// Logs the signal and throws RunAbort{2}.
[[noreturn]] void stop_run();

// The check the work makes between two steps: a single load.
inline void stop_point()
{
    if (stop_signal != 0)
        stop_run();
}

}  // namespace fendlow
