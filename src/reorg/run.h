// SPDX-License-Identifier: GPL-3.0-or-later
// The reorganiser's run: log head, then one pass over the ID database and,
// if its file can be read, one over the CRC database.
#pragma once

#include "reorg/settings.h"

namespace fendlow::reorg {

// Throws RunAbort after a logged failure.
void run_reorganiser(const Settings& settings);

}  // namespace fendlow::reorg
