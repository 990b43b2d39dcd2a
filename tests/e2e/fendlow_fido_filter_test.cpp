// SPDX-License-Identifier: GPL-3.0-or-later
// -F limits the CRC records to the groups that skellan.grp names (i) or
// does not name (e); the ID database gets every Message-ID all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// crc32 of the local parts "one.1" and "two.2", as zlib computes them.
const std::string test_key("\x6c\x97\x7c\x12", 4);
const std::string comp_key("\x86\xfd\xc3\xbc", 4);

struct FilterCase {
    const char* name;
    const char* filter;      // the -F argument
    const char* group_file;  // nullptr: none
    std::set<std::string> crc_keys;
    const char* log_line;  // expected in the log; "" for none
};

class GroupFilterRun : public NightWithParam<FilterCase> {};

TEST_P(GroupFilterRun, CrcRecordsOfTheAcceptedGroups)
{
    const FilterCase& c = GetParam();
    if (c.group_file != nullptr)
        write_file(dir / "db/skellan.grp", c.group_file);
    write_file(dir / "outfile.txt", "#A1@GW1\r\nGde.test.x\r\nIone.1@x.example\r\n:a\r\n"
                                    "#A2@GW1\r\nGde.comp.x\r\nItwo.2@x.example\r\n:b\r\n");
    const ProgramResult result = run_night(fendlow_program, {"-F", c.filter});
    ASSERT_EQ(result.status, 0) << result.err;

    std::set<std::string> keys;
    for (const auto& [key, value] : read_database(dir / "db/skellan.gdb"))
        if (key != version_record_key)
            keys.insert(key);
    EXPECT_EQ(keys, c.crc_keys);
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb").size(), 3u);
    const std::string log = Night::log(fendlow_program);
    EXPECT_NE(log.find("DB-Puffer: 100 und 100\n"), std::string::npos);
    if (*c.log_line != '\0') {
        EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
        // The group file's lines stand between the databases' buffers and
        // the outfile's, where the log has them.
        EXPECT_GT(log.find(c.log_line), log.find("DB-Puffer: ")) << log;
        EXPECT_LT(log.find(c.log_line), log.find("IO-Puffer: ")) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GroupFilterRun,
    testing::Values(FilterCase{"Include", "i", "de.test.*\n", {test_key}, ""},
                    FilterCase{"Exclude", "e", "# CRC records only for the others\nDE.TEST.*\n", {comp_key}, ""},
                    FilterCase{"ExcludeUpperCaseLetter", "E", "de.test.*\n", {comp_key}, ""},
                    FilterCase{"OtherLetterMeansNoFilter", "x", "de.test.*\n", {test_key, comp_key}, ""},
                    FilterCase{"MissingGroupFile", "i", nullptr, {test_key, comp_key},
                               "Fehler beim \x99" "ffnen der Gruppendatei\n"},
                    FilterCase{"UnbalancedParenthesis", "i", "de.(test\n", {test_key, comp_key},
                               "Regular Expression Fehler "},
                    // Patterns the library would compile for hours are refused at once.
                    FilterCase{"StackedRepetitions", "i", "d*++++++\n", {test_key, comp_key},
                               "Regular Expression Fehler Invalid preceding regular expression\n"},
                    FilterCase{"StackedFiveTimes", "i", "d*+++++\n", {test_key, comp_key},
                               "Regular Expression Fehler Invalid preceding regular expression\n"},
                    FilterCase{"RowOfStars", "i",
                               "d****************************************************************************************"
                               "************\n",
                               {test_key, comp_key}, "Regular Expression Fehler Invalid preceding regular expression\n"},
                    FilterCase{"RowOfEmptyLoops", "e", "(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*(x|)*\n",
                               {test_key, comp_key}, "Regular Expression Fehler Regular expression too big\n"},
                    FilterCase{"StackedTwiceCompiles", "i", "de.t.**\n", {test_key}, ""}),
    [](const testing::TestParamInfo<FilterCase>& param) { return param.param.name; });

// The names of the files in a directory and its subdirectories.
std::set<std::string> files_under(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

// The run reads its group file before it changes anything: held while it
// reads (the group file is a pipe that no one writes yet) and killed
// there, as a run stopped while it compiles, it leaves the outfile where it
// was and nothing to settle.
TEST(GroupFilterRun, ReadBeforeAnythingChanges)
{
    NightDir dir;
    const std::string outfile = "#A1@GW1\r\nGde.test.x\r\nIone.1@x.example\r\n:a\r\n";
    write_file(dir / "outfile.txt", outfile);
    ASSERT_EQ(::mkfifo((dir / "db/skellan.grp").c_str(), 0644), 0);
    StartedProgram run(FENDLOW_BIN, {FENDLOW_BIN, "-d", "db", "-i", ".", "-F", "i"}, dir.path(), {});
    int writer = -1;
    for (int i = 0; i < 2000 && writer < 0; ++i) {
        writer = ::open((dir / "db/skellan.grp").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writer, 0) << "the run never opened its group file";
    const std::set<std::string> reading = files_under(dir.path());
    run.send(SIGKILL);
    ::close(writer);
    run.finish();
    EXPECT_EQ(reading, (std::set<std::string>{"db", "db/fendlow.log", "db/skellan.grp", "outfile.txt"}));
    EXPECT_EQ(files_under(dir.path()), reading);
    EXPECT_EQ(read_file(dir / "outfile.txt"), outfile);
}

}  // namespace
}  // namespace fendlow::test
