// SPDX-License-Identifier: GPL-3.0-or-later
// A failure that ends a run.  The place that finds it writes its message into
// the run log and throws; each program's main runs its work through
// run_guarded, so that every file and database of the run has been closed by
// its owner on the way out before the process ends with the status it
// carries.
#pragma once

#include <exception>

#include "common/runlog.h"

namespace fendlow {

struct RunAbort {
    int status = 2;
};

// The exit status of the work: 0, a RunAbort's status, or 2 after any
// other exception (logged).
template <class Work>
int run_guarded(Work&& work)
{
    try {
        work();
    } catch (const RunAbort& abort) {
        return abort.status;
    } catch (const std::exception& error) {
        log_printf("\nInterner Fehler: %s, Abbruch\n", error.what());
        return 2;
    }
    return 0;
}

}  // namespace fendlow
