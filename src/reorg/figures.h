// SPDX-License-Identifier: GPL-3.0-or-later
// The counts of one pass, logged at its end.
#pragma once

namespace fendlow::reorg {

struct Figures {
    int retained = 0;
    int removed = 0;
};

// The two figures of a completed pass: records retained and removed.
void log_figures(const Figures& figures);

}  // namespace fendlow::reorg
