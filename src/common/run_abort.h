// SPDX-License-Identifier: GPL-3.0-or-later
// A failure that ends a run.  The place that finds it writes its message into
// the run log and throws, both through fail_run; each program's main runs its
// work through run_guarded, so that every file and database of the run has
// been closed by its owner on the way out before the process ends with the
// status it carries.
//
// Owners (of a file, a database, the outfile's move) report success or the
// kind of failure as their result; the run that called them writes the
// message and ends.
#pragma once

#include <exception>

#include "common/exit_status.h"
#include "common/runlog.h"

namespace fendlow {

struct RunAbort {
    int status = exit_failure_status;
};

// Writes the printf-style message into the run log and ends the run with
// status 2 (throws RunAbort{2}).
[[noreturn]] void fail_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a refusal before the run's work (another run in the
// directory): with -v the message is shown on the screen too, so that a
// run by hand says why it ends, not only in a log that the next night's
// run replaces.
[[noreturn]] void refuse_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line of a refusal that the run writes before it ends (RunAbort): into
// the run log, and with -v on the screen too, as refuse_run.
void refusal_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the run (through fail_run) when any part of the log could not be
// written: a run asks before it commits its work, so that a run whose
// report is incomplete leaves everything as it was.
void require_intact_log();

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
        return exit_failure_status;
    }
    return exit_success_status;
}

}  // namespace fendlow
