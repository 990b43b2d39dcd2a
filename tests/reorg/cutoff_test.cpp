// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/cutoff.h"

#include <gtest/gtest.h>

#include "db/records.h"

namespace fendlow::reorg {
namespace {

// Checks the arithmetic of expiry on fixed times, without reading the clock. cutoff_for() turns a
// time and a retention in days into a 32-bit limit, is_expired() compares the stamp of a stored
// value with that limit, and day_number() counts whole days since 1970.
constexpr std::time_t now = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
constexpr std::int64_t day = 86400;

struct CutoffCase {
    std::time_t now;
    int retention_days;
    std::uint32_t cutoff;
};

// googletest finds this by the namespace of the type; without it a failing case would be shown as
// raw bytes.
void PrintTo(const CutoffCase& c, std::ostream* os)
{
    *os << "now " << c.now << ", " << c.retention_days << " days";
}

class Cutoff : public testing::TestWithParam<CutoffCase> {};

TEST_P(Cutoff, IsNowMinusTheRetentionHeldWithin32Bits)
{
    EXPECT_EQ(cutoff_for(GetParam().now, GetParam().retention_days), GetParam().cutoff);
}

// 14 days are 1,209,600 seconds, which gives 1,698,790,400. 36500 days are 3,153,600,000 seconds,
// more than now, and the result is held at 0; the same span added gives 4,853,600,000, beyond 32
// bits, and is held at the top. The largest and smallest int need a product wider than 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, Cutoff,
                         testing::Values(CutoffCase{now, 14, static_cast<std::uint32_t>(now - 14 * day)},
                                         CutoffCase{now, 0, static_cast<std::uint32_t>(now)},
                                         CutoffCase{now, -1, static_cast<std::uint32_t>(now + day)},
                                         // longer than the time since 1970: nothing expires
                                         CutoffCase{now, 36500, 0u},
                                         CutoffCase{now, 2'147'483'647, 0u},
                                         // far in the future: everything but FF FF FF FF expires
                                         CutoffCase{now, -36500, never_expires},
                                         CutoffCase{now, -2'147'483'647 - 1, never_expires},
                                         CutoffCase{0, 0, 0u}));

TEST(Expiry, BelowTheCutoffExpiresTheCutoffItselfStays)
{
    const std::uint32_t cutoff = cutoff_for(now, 14);
    EXPECT_FALSE(is_expired(make_value(static_cast<std::uint32_t>(now - 14 * day), "A1@B"), cutoff));
    EXPECT_TRUE(is_expired(make_value(static_cast<std::uint32_t>(now - 14 * day - 1), "A1@B"), cutoff));
    EXPECT_FALSE(is_expired(make_value(static_cast<std::uint32_t>(now + day), "A1@B"), cutoff));
    // Unsigned: a stamp with the top bit set is not negative.
    EXPECT_FALSE(is_expired(make_value(0x80000000u, "A1@B"), cutoff));
    // The version record has to survive even the highest possible cutoff.
    EXPECT_FALSE(is_expired(version_value(id_db_version), never_expires));
    EXPECT_TRUE(is_expired(make_value(0, ""), 1));
}

TEST(Expiry, AValueWithoutACompleteStampStays)
{
    EXPECT_FALSE(is_expired("", never_expires));
    // Read as a zero, the three bytes would expire under this cutoff; the length is given because
    // they would otherwise make an empty string.
    EXPECT_FALSE(is_expired(std::string("\0\0\0", 3), never_expires));
}

TEST(DayNumber, CountsWholeUtcDays)
{
    EXPECT_EQ(day_number(780'883'200), 9038u);  // 1994-09-30 00:00:00
    // One second before midnight still belongs to the day before: 9038 * 86400 is 780,883,200.
    EXPECT_EQ(day_number(780'883'199), 9037u);
    EXPECT_EQ(day_number(0), 0u);
}

}  // namespace
}  // namespace fendlow::reorg
