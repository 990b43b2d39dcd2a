// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/group_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "support/captured_log.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::CapturedLog;

// Writes small group files into a temporary directory, lets a GroupFilter read them and checks the
// text that reaches the log, the mode left afterwards and which group names are accepted. Most
// cases go through the fixture's read(), which replaces file and filter together, so that one test
// can run several files in a row. A log capture has to exist before read() is called, since the
// messages arise while the file is read. Names are asked in upper case because the lines of the
// file are turned to upper case on their way into the pattern.
constexpr const char* too_many = "Zu viele Gruppen in SKELLAN.GRP\n";

// A filter of the mode, read from a group file with the given bytes.
class GroupFile : public testing::Test {
protected:
    // The result refers into filter_, and the next call destroys that filter through emplace(): a
    // reference from an earlier call must not be used after it.
    GroupFilter& read(GroupFilterMode mode, const std::string& bytes)
    {
        test::write_file(path_, bytes);
        filter_.emplace(mode);
        filter_->read_group_file(path_);
        return *filter_;
    }

    // Stands before path_, whose initialiser uses it; members are initialised in the order of
    // their declaration.
    test::TempDir dir_;
    std::string path_ = dir_ / "skellan.grp";
    std::optional<GroupFilter> filter_;
};

std::string numbered_lines(int count)
{
    std::string bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "g" + std::to_string(i) + "\n";
    return bytes;
}

TEST_F(GroupFile, JoinsLinesIntoOneAnchoredPattern)
{
    CapturedLog log(1);
    // Of the five lines, the one with #, the empty one and the one with ; add nothing to the
    // pattern, so two alternatives remain.
    GroupFilter& filter = read(GroupFilterMode::include, "de.comp.*\n# a comment\n\n;another\nat.*\n");
    EXPECT_EQ(log.text(), "Pattern: ^((DE.COMP.*)|(AT.*))$\n");
    EXPECT_TRUE(filter.group_accepted("DE.COMP.LANG.C"));
    EXPECT_TRUE(filter.group_accepted("AT.TEST"));
    EXPECT_FALSE(filter.group_accepted("DE.ALT.TEST"));
    // ADE.COMP contains DE.COMP; only the ^ in front of the whole group keeps it out.
    EXPECT_FALSE(filter.group_accepted("ADE.COMP"));
}

TEST_F(GroupFile, PatternsAreLoggedOnlyWithDebugLevel)
{
    CapturedLog log;
    read(GroupFilterMode::include, "de.comp.*\n");
    EXPECT_EQ(log.text(), "");
}

TEST_F(GroupFile, EightLinesPerPattern)
{
    // A level of -1 brings the pattern lines into the log just as 1 does.
    CapturedLog log(-1);
    read(GroupFilterMode::include, numbered_lines(9));
    EXPECT_EQ(log.text(), "Pattern: ^((G1)|(G2)|(G3)|(G4)|(G5)|(G6)|(G7)|(G8))$\nPattern: ^((G9))$\n");
    EXPECT_TRUE(filter_->group_accepted("G8"));
    EXPECT_TRUE(filter_->group_accepted("G9"));
    // G10 begins with G1, which is in the list; the $ behind the alternatives refuses it.
    EXPECT_FALSE(filter_->group_accepted("G10"));
}

TEST_F(GroupFile, ThirteenPatternsAtMost)
{
    for (const int lines : {97, 104, 105}) {
        CapturedLog log;
        GroupFilter& filter = read(GroupFilterMode::include, numbered_lines(lines));
        EXPECT_EQ(log.text(), too_many) << lines;
        // The last line that must still count: G97 for 97 lines, G104 for both 104 and 105.
        EXPECT_TRUE(filter.group_accepted("G" + std::to_string(std::min(lines, 104)))) << lines;
        EXPECT_FALSE(filter.group_accepted("G105")) << lines;
    }
    CapturedLog log;
    read(GroupFilterMode::include, numbered_lines(96));
    EXPECT_EQ(log.text(), "");
}

TEST_F(GroupFile, PatternThatFailsToCompileCountsTowardTheLimit)
{
    // 88 good lines make 11 patterns, so the bad line falls into the twelfth and the limit is not
    // reached. 96 make 12, the bad one is the thirteenth, and the limit is logged although it did
    // not compile.
    const struct {
        int good_lines;  // in front of the line that does not compile
        bool limit_logged;
    } cases[] = {{88, false}, {96, true}};
    for (const auto& c : cases) {
        CapturedLog log;
        GroupFilter& filter = read(GroupFilterMode::include, numbered_lines(c.good_lines) + "de.(test\nat.*\n");
        EXPECT_EQ(filter.mode(), GroupFilterMode::none) << c.good_lines;
        const std::string text = log.text();
        EXPECT_TRUE(text.starts_with("Regular Expression Fehler ")) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.limit_logged ? 2 : 1) << text;
        // The limit message comes behind the error message, never in front of it.
        EXPECT_EQ(text.ends_with(too_many), c.limit_logged) << text;
    }
}

TEST_F(GroupFile, LastLineWithoutLineFeedAndCarriageReturns)
{
    // A CR left in the pattern would have to appear in the group name too, and DE.TEST.X would no
    // longer match.
    GroupFilter& filter = read(GroupFilterMode::include, "de.test.*\r\nat.*");
    EXPECT_TRUE(filter.group_accepted("DE.TEST.X"));
    EXPECT_TRUE(filter.group_accepted("AT.X"));
}

TEST_F(GroupFile, LinesAreTakenWhole)
{
    // The leading blank stays part of the pattern, so DE.ALL without one does not match. The | in
    // the second line works as an alternative within that line.
    GroupFilter& filter = read(GroupFilterMode::include, " de.all\nc\\+\\+|de.x\n");
    EXPECT_FALSE(filter.group_accepted("DE.ALL"));
    EXPECT_TRUE(filter.group_accepted("C++"));
    EXPECT_TRUE(filter.group_accepted("DE.X"));
}

// Stacked repetitions that the library compiles in bounded size are its to
// judge; one that would blow up switches the filter off.
TEST_F(GroupFile, StackedRepetitionsThatStaySmallAreCompiled)
{
    GroupFilter& filter = read(GroupFilterMode::include, "de.**\n");
    EXPECT_TRUE(filter.group_accepted("DE.COMP.LANG.C"));
    EXPECT_FALSE(filter.group_accepted("AT.TEST"));

    GroupFilter& huge = read(GroupFilterMode::include, "de.+++++++++++++++++++++++++++++\n");
    // AT.TEST does not begin with DE, so no reading of the pattern could accept it.
    EXPECT_TRUE(huge.group_accepted("AT.TEST")) << "a refused pattern switches the filter off";
}

TEST_F(GroupFile, IncludeAndExclude)
{
    // The pattern does not match an empty name, yet include mode accepts one: an empty group is
    // let through in every mode.
    const struct {
        GroupFilterMode mode;
        const char* group;
        bool accepted;
    } cases[] = {
        {GroupFilterMode::include, "DE.TEST.X", true}, {GroupFilterMode::include, "DE.COMP.X", false},
        {GroupFilterMode::include, "", true},          {GroupFilterMode::exclude, "DE.TEST.X", false},
        {GroupFilterMode::exclude, "DE.COMP.X", true}, {GroupFilterMode::exclude, "", true},
        {GroupFilterMode::none, "DE.COMP.X", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.mode, "de.test.*\n").group_accepted(c.group), c.accepted) << c.group;
}

TEST_F(GroupFile, UnusableFileTurnsTheFilterOff)
{
    // An include filter without a single pattern would refuse each named group; a file of comments
    // therefore ends in mode none, and without a message.
    const struct {
        const char* bytes;
        const char* log_start;
    } cases[] = {
        {"de.(test\nat.*\n", "Regular Expression Fehler "},
        {"# only comments\n\n", ""},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        GroupFilter& filter = read(GroupFilterMode::include, c.bytes);
        EXPECT_EQ(filter.mode(), GroupFilterMode::none) << c.bytes;
        EXPECT_TRUE(filter.group_accepted("DE.COMP.X")) << c.bytes;
        const std::string text = log.text();
        EXPECT_TRUE(text.starts_with(c.log_start)) << text;
        // Every text starts with an empty string, so the check above proves nothing for the second
        // case; this one demands an empty log there.
        EXPECT_EQ(text.empty(), *c.log_start == '\0') << text;
        EXPECT_TRUE(text.empty() || text.ends_with("\n")) << text;
    }
}

TEST(GroupFilter, MissingFile)
{
    test::TempDir dir;
    CapturedLog log;
    GroupFilter filter(GroupFilterMode::exclude);
    filter.read_group_file(dir / "skellan.grp");
    // The literal is broken behind \x99 because the f that follows would be read as another hex
    // digit.
    EXPECT_EQ(log.text(), "Fehler beim \x99" "ffnen der Gruppendatei\n");
    EXPECT_EQ(filter.mode(), GroupFilterMode::none);
}

TEST(GroupFilter, ModeNoneReadsNothing)
{
    test::TempDir dir;
    CapturedLog log;
    GroupFilter filter(GroupFilterMode::none);
    // The file does not exist, so the empty log shows that mode none does not even try to open it.
    filter.read_group_file(dir / "skellan.grp");
    EXPECT_EQ(log.text(), "");
}

TEST(GroupFilter, ErrorHookLogsAndTurnsTheFilterOff)
{
    CapturedLog log;
    GroupFilter filter(GroupFilterMode::exclude);
    filter.regex_error_hook("kaputt");
    EXPECT_EQ(log.text(), "Regular Expression Fehler kaputt\n");
    EXPECT_EQ(filter.mode(), GroupFilterMode::none);
}

}  // namespace
}  // namespace fendlow::linker
