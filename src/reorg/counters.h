// SPDX-License-Identifier: GPL-3.0-or-later
// The counts of one pass, logged at its end.
#pragma once

namespace fendlow::reorg {

struct Counters {
    int retained = 0;
    int removed = 0;
};

}  // namespace fendlow::reorg
