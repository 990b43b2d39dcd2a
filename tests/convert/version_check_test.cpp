// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/version_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_support.h"

namespace fendlow::convert {
namespace {

using namespace std::string_literals;

// Checks the two judgements on a version record. judge_current_version compares the text behind
// four leading bytes with the target, here "150"; judge_old_version looks for 100 or 101 behind a
// '#'. Both suites share VerdictCase, and the value is a std::string so that it can hold NUL
// bytes.
struct VerdictCase {
    std::string value;
    VersionVerdict verdict;
};

// Hex output makes the 0xff and NUL bytes of a failed case readable.
void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << '"' << test::hex_bytes(c.value) << '"';
}

class CurrentVersion : public testing::TestWithParam<VerdictCase> {};

TEST_P(CurrentVersion, ComparesTheTextWithTheTargetByteForByte)
{
    EXPECT_EQ(judge_current_version(GetParam().value, "150"), GetParam().verdict);
}

// The literals are split because a hex escape would otherwise take the digits behind it as its
// own. The order is that of text, not of numbers: "1500" is later than "150" because it is longer
// with the same beginning, and "15" is earlier. Four bytes with no text count as an earlier
// version, three bytes as defective.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrentVersion,
    testing::Values(VerdictCase{"\xff\xff\xff\xff" "150", VersionVerdict::already_converted},
                    VerdictCase{"\xff\xff\xff\xff" "150\0"s, VersionVerdict::already_converted},
                    VerdictCase{"\xff\xff\xff\xff" "151", VersionVerdict::later_version},
                    VerdictCase{"\xff\xff\xff\xff" "1500", VersionVerdict::later_version},
                    VerdictCase{"\xff\xff\xff\xff" "\x99", VersionVerdict::later_version},  // unsigned bytes
                    VerdictCase{"\xff\xff\xff\xff" "149", VersionVerdict::earlier_version},
                    VerdictCase{"\xff\xff\xff\xff" "15", VersionVerdict::earlier_version},
                    VerdictCase{"\xff\xff\xff\xff", VersionVerdict::earlier_version},
                    VerdictCase{"\xff\xff\xff", VersionVerdict::defective}));

class OldVersion : public testing::TestWithParam<VerdictCase> {};

TEST_P(OldVersion, AcceptsOnly100Or101BehindTheFirstHash)
{
    EXPECT_EQ(judge_old_version(GetParam().value), GetParam().verdict);
}

// What stands before the first '#' does not matter, but the text behind it must match as a whole,
// so "1000" and "100#" are refused. A NUL ends the text: it may follow 101, but a '#' behind it is
// not found, which leaves the value defective.
INSTANTIATE_TEST_SUITE_P(Table, OldVersion,
                         testing::Values(VerdictCase{"-1#100", VersionVerdict::old_layout},
                                         VerdictCase{"abc#101", VersionVerdict::old_layout},
                                         VerdictCase{"#101\0"s, VersionVerdict::old_layout},
                                         VerdictCase{"-1#102", VersionVerdict::wrong_database},
                                         VerdictCase{"-1#10", VersionVerdict::wrong_database},
                                         VerdictCase{"-1#1000", VersionVerdict::wrong_database},
                                         VerdictCase{"-1#100#", VersionVerdict::wrong_database},
                                         VerdictCase{"100", VersionVerdict::defective},
                                         VerdictCase{"100\0#101"s, VersionVerdict::defective}));

}  // namespace
}  // namespace fendlow::convert
