// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/db_state.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_support.h"

namespace fendlow {
namespace {

using namespace std::string_literals;

// Checks how a version record decides the state of a database. current_version_state compares the
// text behind the four stamp bytes with the target "150", and older_version_state examines the
// older form with a '#'. One case type serves both suites, each of which runs its own table.
struct VersionCase {
    std::string value;
    DbState state;
};

// Printed as hex, since the values contain bytes that do not show as text.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << '"' << test::hex_bytes(c.value) << '"';
}

class CurrentVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(CurrentVersion, ComparesTheTextWithTheTargetByteForByte)
{
    EXPECT_EQ(current_version_state(GetParam().value, "150"), GetParam().state);
}

// The first differing byte decides, and with equal beginnings the length: "1500" is later, "15"
// earlier. Byte 0x99 must rank above '1', which a signed char comparison would reverse. A final
// NUL is ignored. A stamp without text is an earlier version, but three bytes are too few for a
// stamp and give no_version.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrentVersion,
    testing::Values(VersionCase{"\xff\xff\xff\xff" "150", DbState::same_version},
                    VersionCase{"\xff\xff\xff\xff" "150\0"s, DbState::same_version},
                    VersionCase{"\xff\xff\xff\xff" "151", DbState::later_version},
                    VersionCase{"\xff\xff\xff\xff" "1500", DbState::later_version},
                    VersionCase{"\xff\xff\xff\xff" "\x99", DbState::later_version},  // unsigned bytes
                    VersionCase{"\xff\xff\xff\xff" "149", DbState::earlier_version},
                    VersionCase{"\xff\xff\xff\xff" "15", DbState::earlier_version},
                    VersionCase{"\xff\xff\xff\xff", DbState::earlier_version},
                    VersionCase{"\xff\xff\xff", DbState::no_version}));

class OldVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(OldVersion, AcceptsOnly100Or101BehindTheFirstHash)
{
    EXPECT_EQ(older_version_state(GetParam().value), GetParam().state);
}

// older_unknown and no_version differ in the '#': if one is found but neither 100 nor 101 follows
// exactly, the version is unknown; if none stands before the first NUL, there is no version at
// all.
INSTANTIATE_TEST_SUITE_P(Table, OldVersion,
                         testing::Values(VersionCase{"-1#100", DbState::older_layout},
                                         VersionCase{"abc#101", DbState::older_layout},
                                         VersionCase{"#101\0"s, DbState::older_layout},
                                         VersionCase{"-1#102", DbState::older_unknown},
                                         VersionCase{"-1#10", DbState::older_unknown},
                                         VersionCase{"-1#1000", DbState::older_unknown},
                                         VersionCase{"-1#100#", DbState::older_unknown},
                                         VersionCase{"100", DbState::no_version},
                                         VersionCase{"100\0#101"s, DbState::no_version}));

}  // namespace
}  // namespace fendlow
