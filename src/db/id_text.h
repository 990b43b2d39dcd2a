// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and extending the ID text of a record: a single Maus ID, or the
// crosspost form "#default#GROUP#id..." with one entry per group, the group
// recorded most recently last.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fendlow {

// The Maus ID that a record's ID text gives for a group.
std::string_view pick_id(std::string_view text, std::string_view group);

// The text after recording the Maus ID for the group; nullopt when the text
// already contains the Maus ID, so that nothing is to be stored.
std::optional<std::string> merged_id_text(std::string_view text, std::string_view group,
                                          std::string_view maus_id);

}  // namespace fendlow
