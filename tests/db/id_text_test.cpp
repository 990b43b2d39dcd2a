// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/id_text.h"

#include <gtest/gtest.h>

namespace fendlow {
namespace {

// Checks the text that holds the Maus IDs of a message: either one bare ID, or "#", a default ID
// and then pairs of group and ID, all parted by '#'. merged_id_text adds a pair and pick_id reads
// one back. A new ID for a known group removes the old pair and goes to the end, so DE.B moves
// behind DE.C in the third case. An ID already present changes nothing, even if it belongs to
// another group.
TEST(MergedIdText, AddsOneEntryPerGroupWithTheLatestLast)
{
    const struct {
        const char* stored;
        const char* group;
        const char* maus_id;
        const char* merged;  // nullptr: unchanged, nothing to store
    } cases[] = {
        {"A1@X", "DE.B", "B2@Y", "#A1@X#DE.B#B2@Y"},
        {"#A1@X#DE.B#B2@Y", "DE.C", "C3@Z", "#A1@X#DE.B#B2@Y#DE.C#C3@Z"},
        {"#A1@X#DE.B#B2@Y#DE.C#C3@Z", "DE.B", "D4@W", "#A1@X#DE.C#C3@Z#DE.B#D4@W"},
        {"#A1@X#DE.B#B2@Y", "DE.B", "E5@V", "#A1@X#DE.B#E5@V"},
        {"#A1@X#DE.B#B2@Y", "DE.C", "B2@Y", nullptr},
        {"A1@X", "DE.B", "A1@X", nullptr},
        {"A1@XY", "DE.B", "A1@X", nullptr},  // contained in a longer Maus ID counts as present
        {"", "DE.B", "B2@Y", "##DE.B#B2@Y"},
    };
    for (const auto& c : cases) {
        const auto merged = merged_id_text(c.stored, c.group, c.maus_id);
        if (c.merged == nullptr) {
            EXPECT_FALSE(merged) << c.stored << " + " << c.maus_id;
        } else {
            ASSERT_TRUE(merged) << c.stored << " + " << c.maus_id;
            EXPECT_EQ(*merged, c.merged) << c.stored << " + " << c.maus_id;
        }
    }
}

// The group must match as a whole: DE.TES does not find DE.TEST and gets the default A1@X. An
// empty group gets the default too, and an empty text gives an empty ID.
TEST(PickId, TakesTheGroupsEntryOrTheDefault)
{
    const struct {
        const char* text;
        const char* group;
        const char* maus_id;
    } cases[] = {
        {"A1@X", "DE.B", "A1@X"},
        {"#A1@X#DE.TEST#B2@Y", "DE.TEST", "B2@Y"},
        {"#A1@X#DE.TEST#B2@Y", "DE.ALT", "A1@X"},
        {"#A1@X#DE.TEST#B2@Y#DE.ALT#C3@Z", "DE.TEST", "B2@Y"},
        {"#A1@X#DE.TEST#B2@Y#DE.ALT#C3@Z", "DE.ALT", "C3@Z"},
        {"#A1@X#DE.TEST#B2@Y", "DE.TES", "A1@X"},
        {"#A1@X#DE.TEST#B2@Y", "", "A1@X"},
        {"", "DE.B", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pick_id(c.text, c.group), c.maus_id) << c.text << " for " << c.group;
}

}  // namespace
}  // namespace fendlow
