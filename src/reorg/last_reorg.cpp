// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/last_reorg.h"

#include <ctime>

#include "db/records.h"
#include "reorg/cutoff.h"

namespace fendlow::reorg {

// Builds the DB_LastReorg value from the clock at each call, so a call after midnight UTC carries
// the new day.
std::string current_last_reorg_value()
{
    return last_reorg_value(day_number(std::time(nullptr)));
}

}  // namespace fendlow::reorg
