// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/id_text.h"

namespace fendlow {

namespace {

// Reads and rewrites ID texts by searching for "#GROUP#" as a whole, so that a group whose name is
// part of another's does not match. pick_id() finds a group's ID or falls back to the default, and
// merged_id_text() puts the newest entry last.
std::string group_pattern(std::string_view group)
{
    std::string pattern;
    pattern.reserve(group.size() + 2);
    pattern.push_back('#');
    pattern.append(group);
    pattern.push_back('#');
    return pattern;
}

std::string_view up_to_hash(std::string_view text)
{
    return text.substr(0, text.find('#'));
}

}  // namespace

std::string_view pick_id(std::string_view text, std::string_view group)
{
    if (text.empty() || text.front() != '#')
        return text;
    const std::string pattern = group_pattern(group);
    // Starts at 1 to step over the '#' that opens the default: in "#5#X#7" group X is found at 2
    // and gives "7", while an unlisted group gets "5".
    const auto found = text.find(pattern, 1);
    if (found != std::string_view::npos)
        return up_to_hash(text.substr(found + pattern.size()));
    return up_to_hash(text.substr(1));
}

std::optional<std::string> merged_id_text(std::string_view text, std::string_view group,
                                          std::string_view maus_id)
{
    if (text.find(maus_id) != std::string_view::npos)
        return std::nullopt;
    const std::string pattern = group_pattern(group);
    std::string merged;
    if (!text.empty() && text.front() == '#') {
        merged.assign(text);
        const auto found = merged.find(pattern);
        if (found != std::string::npos) {
            const auto name = found + 1;
            const auto name_end = merged.find('#', name);
            const auto entry_end = merged.find('#', name_end + 1);
            if (entry_end != std::string::npos) {
                // Another entry follows, so this one moves to the end: "#1#A#2#B#3" with ID 4 for
                // A loses "A#2#" and becomes "#1#B#3#A#4".
                merged.erase(name, entry_end - name + 1);
                merged += pattern;
                merged += maus_id;
            } else {
                // Already the last entry, so only its ID is replaced: "#1#A#2" becomes "#1#A#4".
                merged.resize(name_end + 1);
                merged += maus_id;
            }
        } else {
            merged += pattern;
            merged += maus_id;
        }
    } else {
        // A single ID becomes the default of the crosspost form: "1" with ID 2 for A gives
        // "#1#A#2".
        merged.reserve(1 + text.size() + pattern.size() + maus_id.size());
        merged.push_back('#');
        merged.append(text);
        merged += pattern;
        merged += maus_id;
    }
    return merged;
}

}  // namespace fendlow
