// SPDX-License-Identifier: GPL-3.0-or-later
// Every form of a -d text: one ending in a backslash, which gets no
// separator and so names files such as "db\fendlow.gdb" in the current
// directory; an empty one, the current directory; a plain name, to which
// the separator is added.  Each program keeps its databases, its log, its
// record and the lock of its run in the directory those names are in.  A
// run refused there (by another run's lock, by a record it may not follow)
// ends with status 2, and with -v says why on its screen too, not only in
// its log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

struct DirectoryText {
    const char* name;
    const char* text;    // the -d text
    const char* prefix;  // what the program puts before a file's name
    const char* locked;  // the directory of those names, as the refusal names it
};

void PrintTo(const DirectoryText& c, std::ostream* out)
{
    *out << c.name;
}

const DirectoryText directory_texts[] = {
    {"TrailingBackslash", "db\\", "db\\", "."},
    {"Empty", "", "", "."},
    {"PlainName", "db", "db/", "db/"},
};

class DatabaseDirectoryText : public NightWithParam<DirectoryText> {
protected:
    std::vector<std::string> args_of(const Program& program, bool screen) const
    {
        // The night's words with this -d text.
        std::vector<std::string> args = program.night_args;
        args[1] = GetParam().text;
        if (screen)
            args.push_back("-v");
        return args;
    }
    std::string file(const std::string& name) const { return dir / (std::string(GetParam().prefix) + name); }
};

const std::string outfile = "#A1@GW1\r\nGde.test\r\nIone.1@x.example\r\n:a\r\n"
                            "#A2@GW1\r\nGde.test\r\nIone.2@x.example\r\nRone.1@x.example\r\n:b\r\n";

TEST_P(DatabaseDirectoryText, EveryProgramWorksInTheDirectoryOfItsFiles)
{
    dir.write_outfile(outfile);
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const ProgramResult result = run(program, args_of(program, false));
        EXPECT_EQ(result.status, 0) << result.err << read_file(file(program.log));
        EXPECT_EQ(result.err, "");
        const std::string log = read_file(file(program.log));
        EXPECT_NE(log.find(std::string("\nDatabasepfad: ") + GetParam().prefix + "\n"), std::string::npos) << log;
        EXPECT_NE(without_stamps(log).find("\nEndzeit: <time>\n"), std::string::npos) << log;
    }
    // The linker's records, and its chain, in the database the names give.
    const auto records = read_database(file("fendlow.gdb"));
    EXPECT_EQ(records.count("one.1@X.EXAMPLE"), 1u);
    EXPECT_EQ(records.count("one.2@X.EXAMPLE"), 1u);
    EXPECT_NE(read_file(dir.outfile()).find("\r\n-A1@GW1\r\n"), std::string::npos);
    // Nothing under db/ but what its own names put there.
    if (std::string(GetParam().prefix) != "db/") {
        EXPECT_TRUE(std::filesystem::is_empty(dir / "db"));
    }
}

TEST_P(DatabaseDirectoryText, ARunInThatDirectoryRefusesTheNextOnItsScreen)
{
    dir.write_outfile(outfile);
    const int locked = ::open((dir / GetParam().locked).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);
    const std::string refusal =
        std::string("\nIm Verzeichnis ") + GetParam().locked + " l\x84uft schon ein anderer Lauf, Abbruch\n";
    for (const bool screen : {false, true}) {
        for (const Program& program : programs) {
            SCOPED_TRACE(std::string(program.name) + (screen ? " -v" : ""));
            const ProgramResult result = run(program, args_of(program, screen));
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, screen ? std::string(program.banner) + "\n\n" + refusal : "");
            EXPECT_NE(read_file(file(program.log)).find(refusal), std::string::npos);
        }
    }
    ::close(locked);
    EXPECT_EQ(read_file(dir.outfile()), outfile);
    EXPECT_FALSE(file_exists(file("fendlow.gdb")));
    EXPECT_FALSE(file_exists(file("fendlow.run")));
}

// A record that no run may follow (here a symbolic link under its name)
// refuses every program the same way: the line in the log and, with -v,
// on the screen.
TEST_P(DatabaseDirectoryText, ARecordThatIsNotFollowedRefusesOnItsScreen)
{
    dir.write_outfile(outfile);
    ASSERT_EQ(::symlink("elsewhere.run", file("fendlow.run").c_str()), 0);
    const std::string refusal = "\nDie Laufakte " + std::string(GetParam().prefix) +
                                "fendlow.run eines Laufs ist ein symbolischer Link und wird nicht befolgt; nichts "
                                "wurde ver\x84ndert: bitte den Link entfernen, Abbruch\n";
    for (const bool screen : {false, true}) {
        for (const Program& program : programs) {
            SCOPED_TRACE(std::string(program.name) + (screen ? " -v" : ""));
            const ProgramResult result = run(program, args_of(program, screen));
            EXPECT_EQ(result.status, 2);
            EXPECT_NE(read_file(file(program.log)).find(refusal), std::string::npos) << read_file(file(program.log));
            EXPECT_EQ(result.out.find(refusal) != std::string::npos, screen) << result.out;
        }
    }
    EXPECT_EQ(read_file(dir.outfile()), outfile);
}

INSTANTIATE_TEST_SUITE_P(Texts, DatabaseDirectoryText, testing::ValuesIn(directory_texts),
                         [](const testing::TestParamInfo<DirectoryText>& p) { return p.param.name; });

}  // namespace
}  // namespace fendlow::test
