// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/run_abort.h"

#include <cstdarg>
#include <cstdio>

#include "common/exit_status.h"
#include "common/runlog.h"

namespace fendlow {

// Logs the message before throwing, so the text is handed to the log before unwinding starts; an
// incomplete log ends the run the same way.
void fail_run(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
    throw RunAbort{exit_failure_status};
}

namespace {

void log_and_show(const char* format, va_list args)
{
    va_list screen;
    va_copy(screen, args);
    log_vprintf(format, args);
    if (screen_output) {
        std::vfprintf(stdout, format, screen);
        std::fflush(stdout);
    }
    va_end(screen);
}

}  // namespace

void refuse_run(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_and_show(format, args);
    va_end(args);
    throw RunAbort{exit_failure_status};
}

void refusal_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_and_show(format, args);
    va_end(args);
}

void require_intact_log()
{
    if (!log_intact())
        fail_run("\nDas Logfile konnte nicht vollst\x84ndig geschrieben werden, Abbruch\n");
}

}  // namespace fendlow
