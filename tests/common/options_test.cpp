// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fendlow {
namespace {

// Runs scan_option over a table of command lines and compares each returned letter together with
// option_argument, then the collected error output and option_index. The scanner keeps its place
// between calls in state outside the test, so each test resets it before the first call. A
// ScanCase holds the words and the Steps expected from them, one Step for each call; a separate
// test covers a scan with messages switched off.
struct Step {
    int result;
    const char* argument;  // nullptr: no argument
};

struct ScanCase {
    const char* name;
    std::vector<std::string> words;  // without the program name
    std::vector<Step> steps;         // up to and including the -1
    int index_after;                 // option_index after the -1 (or -2: not checked)
    const char* messages;            // the error output
};

class ScanOption : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanOption, ReturnsLettersArgumentsAndMessages)
{
    const ScanCase& c = GetParam();
    std::vector<std::string> words{"prog"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The pointers lead into the strings of words, so words must be complete before they are
    // taken; a later insertion could move the strings.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // As in main, a null pointer ends the array and argc does not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    reset_option_scanner();
    testing::internal::CaptureStderr();
    for (const Step& step : c.steps) {
        const int got = scan_option(argc, argv.data(), "d:x:v");
        EXPECT_EQ(got, step.result);
        // No argument and an empty argument are different results: EmptyArgument expects "" where
        // a flag leaves nullptr.
        if (step.argument == nullptr) {
            EXPECT_EQ(option_argument, nullptr);
        } else {
            EXPECT_STREQ(option_argument, step.argument);
        }
    }
    // This also ends the capture. The messages of the whole scan are compared as one text, so
    // their order counts too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    if (c.index_after != -2) {
        EXPECT_EQ(option_index, c.index_after);
    }
}

// After an error the scan goes on within the same word: -x3 gives '?' for x, '?' for 3, and only
// then -1. The index tells how a scan ended: "--" is consumed and leaves 2, while "-" or a plain
// word stays unread and leaves 1. NoWords calls once more after the end and expects -1 again.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanOption,
    testing::Values(
        ScanCase{"OptionsWithArgument", {"-v", "-d", "C:\\DB"}, {{'v', nullptr}, {'d', "C:\\DB"}, {-1, nullptr}}, 4, ""},
        ScanCase{"ClusteredArgumentOption",
                 {"-vx", "3"},
                 {{'v', nullptr}, {'?', nullptr}, {-1, nullptr}},
                 2,
                 "prog: option must not be clustered -- x\n"},
        ScanCase{"JoinedArgument",
                 {"-x3"},
                 {{'?', nullptr}, {'?', nullptr}, {-1, nullptr}},
                 2,
                 "prog: option must be followed by white space -- x\nprog: illegal option -- 3\n"},
        ScanCase{"MissingArgument", {"-d"}, {{'?', nullptr}, {-1, nullptr}}, 2,
                 "prog: option requires an argument -- d\n"},
        ScanCase{"ArgumentBeginningWithMinus", {"-d", "-v"}, {{'d', "-v"}, {-1, nullptr}}, 3, ""},
        ScanCase{"EmptyArgument", {"-d", ""}, {{'d', ""}, {-1, nullptr}}, 3, ""},
        ScanCase{"IllegalLetter", {"-q"}, {{'?', nullptr}, {-1, nullptr}}, 2, "prog: illegal option -- q\n"},
        ScanCase{"QuestionMark", {"-?"}, {{'?', nullptr}, {-1, nullptr}}, 2, "prog: illegal option -- ?\n"},
        ScanCase{"Colon", {"-:"}, {{'?', nullptr}, {-1, nullptr}}, 2, "prog: illegal option -- :\n"},
        ScanCase{"DoubleMinusIsConsumed", {"--", "-v"}, {{-1, nullptr}}, 2, ""},
        ScanCase{"SingleMinusEndsTheScan", {"-", "-v"}, {{-1, nullptr}}, 1, ""},
        ScanCase{"WordWithoutMinusEndsTheScan", {"file", "-v"}, {{-1, nullptr}}, 1, ""},
        ScanCase{"ClusteredFlags", {"-vv", "-v"}, {{'v', nullptr}, {'v', nullptr}, {'v', nullptr}, {-1, nullptr}}, 3, ""},
        ScanCase{"NoWords", {}, {{-1, nullptr}, {-1, nullptr}}, 1, ""}),
    [](const testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST(ScanOption, SilentWhenMessagesAreOff)
{
    // argv needs pointers to writable characters, which string literals do not give.
    std::string prog = "prog", word = "-q";
    char* argv[] = {prog.data(), word.data(), nullptr};
    reset_option_scanner();
    option_messages = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan_option(2, argv, "d:x:v"), '?');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    reset_option_scanner();
}

}  // namespace
}  // namespace fendlow
