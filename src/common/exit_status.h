// SPDX-License-Identifier: GPL-3.0-or-later
// The two statuses a program ends with.  A complete run ends with
// exit_success_status; everything else with exit_failure_status: the usage
// text, a log that cannot be opened or was not written wholly, and every
// failure of the run itself (RunAbort, a signal).  The nightly batch and the
// service read no other value.
#pragma once

namespace fendlow {

inline constexpr int exit_success_status = 0;
inline constexpr int exit_failure_status = 2;

}  // namespace fendlow
