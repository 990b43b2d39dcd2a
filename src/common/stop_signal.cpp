// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/stop_signal.h"

#include "common/run_abort.h"

namespace fendlow {

// Splits stopping a run into two halves: the handler stores the signal's number here, and
// stop_run, called later from ordinary code, turns the number into a name, logs it and ends the
// run.
volatile std::sig_atomic_t stop_signal = 0;

namespace {

extern "C" void note_signal(int number)
{
    stop_signal = number;
}

const char* signal_name(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "?";
    }
}

}  // namespace

void install_stop_handlers()
{
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART many interrupted system calls resume by themselves instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}

void stop_run()
{
    fail_run("\nAbbruch durch das Signal %s\n", signal_name(stop_signal));
}

}  // namespace fendlow
