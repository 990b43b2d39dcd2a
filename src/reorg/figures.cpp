// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/figures.h"

#include "common/runlog.h"

namespace fendlow::reorg {

// Logs both counts of a pass in one call, right-aligned to eight columns so that they line up.
void log_figures(const Figures& figures)
{
    log_printf("%8d Eintr\x84ge erhalten\n%8d Eintr\x84ge gel\x94scht\n", figures.retained, figures.removed);
}

}  // namespace fendlow::reorg
