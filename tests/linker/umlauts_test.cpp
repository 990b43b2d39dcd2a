// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/umlauts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_log.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::CapturedLog;

// Checks both halves of the umlaut conversion: reading the setting from a configuration file and
// applying it to an id. The reader yields a mode and a table of characters, and convert_umlauts()
// changes the string in place according to them. The ids are in the PC character set, where 8E, 99
// and 9A are the capital umlauts; only these are converted.
UmlautSetting setting_of(const std::string& bytes)
{
    test::TempDir dir;
    test::write_file(dir / "extern.cfg", bytes);
    return read_umlaut_setting(dir / "extern.cfg", false);
}

TEST(UmlautSetting, SettingLines)
{
    // A table needs seven characters between its delimiters, quotes or brackets: aouAO has five
    // and aouAOUsx eight, so both lines are ignored. The key is found in lower case, in upper case
    // or with a capital first letter, but not in another mixture, and only in front of the first
    // semicolon.
    const struct {
        const char* name;
        const char* bytes;
        UmlautMode mode;
        const char* table;
    } cases[] = {
        {"Table", "Umlaute:=\"aouAOUs\";\n", UmlautMode::table, "aouAOUs"},
        {"UpperCaseKey", "UMLAUTE:=[1234567];\n", UmlautMode::table, "1234567"},
        {"TwoLetter", "umlaute:=\"\";\r\n", UmlautMode::two_letter, ""},
        {"BlanksAroundTheKey", "Umlaute := \"aouAOUs\" ; Kommentar\n", UmlautMode::table, "aouAOUs"},
        {"KeyAnywhereInTheLine", "x Umlaute:=\"aouAOUs\";\n", UmlautMode::table, "aouAOUs"},
        {"NoSemicolon", "Umlaute:=\"aouAOUs\"\n", UmlautMode::table, "aouAOUs"},
        {"OtherCaseMixture", "UmLaute:=\"aouAOUs\";\n", UmlautMode::none, ""},
        {"BehindTheSemicolon", "Sprache:=D; Umlaute:=\"aouAOUs\";\n", UmlautMode::none, ""},
        {"CommentLine", ";Umlaute:=\"aouAOUs\";\n", UmlautMode::none, ""},
        {"SixCharacters", "Umlaute:=\"aouAO\";\n", UmlautMode::none, ""},
        {"NineCharacters", "Umlaute:=\"aouAOUsx\";\n", UmlautMode::none, ""},
        {"EndsAtTheEqualsSign", "Umlaute:=", UmlautMode::none, ""},
        {"OneCharacterBehindTheEqualsSign", "Umlaute:=\"", UmlautMode::none, ""},
        {"InvalidLineKeepsAnEarlierOne", "Umlaute:=\"aouAOUs\";\nUmlaute:=\"aouAO\";\n", UmlautMode::table,
         "aouAOUs"},
        {"LaterLineDecides", "Umlaute:=\"aouAOUs\";\nUmlaute:=\"\";\n", UmlautMode::two_letter, "aouAOUs"},
        {"LaterTableDecides", "Umlaute:=\"\";\nUmlaute:=\"abcdefg\";\n", UmlautMode::table, "abcdefg"},
        {"NoSettingLine", "Sprache:=D;\n", UmlautMode::none, ""},
    };
    for (const auto& c : cases) {
        const UmlautSetting s = setting_of(c.bytes);
        EXPECT_EQ(s.mode, c.mode) << c.name;
        // A two-letter line changes the mode alone: in LaterLineDecides the table of the earlier
        // line is still there.
        EXPECT_EQ(s.table, c.table) << c.name;
    }
}

TEST(UmlautSetting, MissingFileIsLoggedAndShown)
{
    test::TempDir dir;
    for (const bool screen : {false, true}) {
        CapturedLog log;
        // Each round needs its own pair of capture and fetch, and the fetch comes before the
        // checks so that their output does not mix with the text under test.
        testing::internal::CaptureStdout();
        const UmlautSetting s = read_umlaut_setting(dir / "extern.cfg", screen);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.mode, UmlautMode::none);
        // The log gets its message whether or not the screen is wanted. The / binds tighter than
        // the +, so the path is put together before it is joined to the text.
        EXPECT_EQ(log.text(), "Fehler beim \x99" "ffnen des extern.cfg\nGrund: " + dir / "extern.cfg" +
                                  ": No such file or directory\n");
        EXPECT_EQ(out, screen ? "Fehler beim \x99" "ffnen des extern.cfg!\n"
                                "Keine Umlautkonvertierung in Maus-IDs m\x94" "glich\n"
                                "Bitte SysOp benachrichtigen!\n\n"
                              : "");
    }
}

TEST(ConvertUmlauts, ByMode)
{
    // With the table aouAOUs, 99 becomes O, 8E becomes A and 9A becomes U, the fifth, fourth and
    // sixth characters. The last four bytes stay in every mode.
    const std::string id = "A1@K\x99LN\x8E\x9A\x84\x94\x81\x9E";
    const struct {
        UmlautSetting setting;
        std::string converted;
    } cases[] = {
        {{UmlautMode::none, ""}, id},
        {{UmlautMode::table, "aouAOUs"}, "A1@KOLNAU\x84\x94\x81\x9E"},
        {{UmlautMode::two_letter, ""}, "A1@KOeLNAeUe\x84\x94\x81\x9E"},
    };
    for (const auto& c : cases) {
        std::string converted = id;
        convert_umlauts(converted, c.setting);
        EXPECT_EQ(converted, c.converted);
    }
}

TEST(ConvertUmlauts, TwoLetterModeTakesLongIds)
{
    // Each byte becomes two, so the id grows from 40 to 80 bytes while it is being converted.
    std::string id(40, '\x9A');
    convert_umlauts(id, {UmlautMode::two_letter, ""});
    std::string expected;
    for (int i = 0; i < 40; ++i)
        expected += "Ue";
    EXPECT_EQ(id, expected);
}

TEST(ConvertUmlauts, IdsWithoutUpperCaseUmlautsStay)
{
    // Mode none is left out, since it changes nothing in any id.
    for (const UmlautSetting& s : {UmlautSetting{UmlautMode::table, "aouAOUs"}, UmlautSetting{UmlautMode::two_letter, ""}}) {
        std::string id = "A123@BOX";
        convert_umlauts(id, s);
        EXPECT_EQ(id, "A123@BOX");
    }
}

}  // namespace
}  // namespace fendlow::linker
