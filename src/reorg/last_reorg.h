// SPDX-License-Identifier: GPL-3.0-or-later
// The DB_LastReorg record that every completed pass writes: FF FF FF FF and
// the day number of the moment of writing in decimal.
#pragma once

#include <string>

namespace fendlow::reorg {

std::string current_last_reorg_value();

}  // namespace fendlow::reorg
