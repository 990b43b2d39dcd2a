// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/spinner.h"

#include <cstdio>

#include "common/runlog.h"

namespace fendlow {

// Replaces the character last shown with the next of four; the index wraps from 3 to 0 forwards
// and from 0 to 3 backwards.
void Spinner::show()
{
    if (!screen_output)
        return;
    static const char cycle[] = "|/-\\";
    std::putchar('\b');
    std::putchar(cycle[index_]);
    std::fflush(stdout);
    if (backwards_)
        index_ = index_ == 0 ? 3 : index_ - 1;
    else
        index_ = index_ == 3 ? 0 : index_ + 1;
}

}  // namespace fendlow
