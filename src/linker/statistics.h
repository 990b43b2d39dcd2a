// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linker/message.h"

namespace fendlow::linker {

// The figures at the end of the run log.
void log_statistics(const Counters& c);

}  // namespace fendlow::linker
