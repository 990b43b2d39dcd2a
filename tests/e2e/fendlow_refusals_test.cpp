// SPDX-License-Identifier: GPL-3.0-or-later
// What the linker refuses before it changes anything, with one line saying
// why and status 2: an outfile that is no regular file, an outfile whose
// lines end in a lone CR, a disk without room for the night, a leftover it
// cannot remove.  And the names it must not take for what they are not: a
// backslash in the outfile's name is part of the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class FendlowRefusal : public Night {
protected:
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::string& outfile = ".")
    {
        return run(fendlow_program, {"-d", "db", "-i", outfile, "-k"}, env);
    }
    std::string log() { return log_text(fendlow_program); }
    void expect_log_ends_with(const std::string& message)
    {
        const std::string ending = message + "\nEndzeit: <time>\n\n";
        ASSERT_GE(log().size(), ending.size()) << log();
        EXPECT_EQ(log().substr(log().size() - ending.size()), ending);
    }
    // Nothing but the log was written.
    void expect_nothing_changed()
    {
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb"));
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
        EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    }
};

TEST_F(FendlowRefusal, OutfileThatIsAPipe)
{
    ASSERT_EQ(::mkfifo((dir / "outfile.txt").c_str(), 0644), 0);
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with("\nDas Outfile ./outfile.txt ist keine gew\x94hnliche Datei, Abbruch\n");
    expect_nothing_changed();
}

TEST_F(FendlowRefusal, LinesEndedByALoneCr)
{
    std::string messages = outfile_of(200, "\r");
    write_file(dir / "outfile.txt", messages);
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with("\nDie Zeilen des Outfiles ./outfile.txt enden mit CR statt mit CR LF, Abbruch\n");
    expect_nothing_changed();
    EXPECT_EQ(read_file(dir / "outfile.txt"), messages);
}

TEST_F(FendlowRefusal, NoRoomForTheNight)
{
    const std::string messages = outfile_of(200, "\r\n");
    write_file(dir / "outfile.txt", messages);
    EXPECT_EQ(fendlow(fault_env("room:4096")).status, 2);
    // The databases' directory names the file system they share with the outfile.
    const auto at = log().find("\nAuf dem Dateisystem von " + dir / "db/ sind nur 4 KB frei, der Lauf braucht ");
    ASSERT_NE(at, std::string::npos) << log();
    EXPECT_NE(log().find(" KB, Abbruch\n", at), std::string::npos);
    expect_nothing_changed();
    EXPECT_EQ(read_file(dir / "outfile.txt"), messages);

    EXPECT_EQ(fendlow(fault_env("room:100000000")).status, 0) << log();
}

// Under -k the backup of a night stays until the next night, which removes
// it before it needs the room: the room check counts it as free.
TEST_F(FendlowRefusal, TheBackupTheNightRemovesFirstCountsAsFree)
{
    const auto need_kb = [this]() {
        EXPECT_EQ(fendlow(fault_env("room:4096")).status, 2);
        const std::string text = log();
        const std::string word = "der Lauf braucht ";
        const auto at = text.find(word);
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? 0ull : std::stoull(text.substr(at + word.size()));
    };
    const std::string first = outfile_of(3000, "\r\n"), second = outfile_of(3000, "\r\n", 5000);
    write_file(dir / "outfile.txt", first);
    ASSERT_EQ(fendlow().status, 0);
    write_file(dir / "outfile.txt", second);
    const unsigned long long backup = fs::file_size(dir / "outfile.fdl");
    ASSERT_GT(backup, 300000u);
    const unsigned long long with_backup = need_kb();
    // The same night with the backup gone already.
    const std::string kept = read_file(dir / "outfile.fdl");
    fs::remove(dir / "outfile.fdl");
    const unsigned long long without_backup = need_kb();
    EXPECT_GE(without_backup, with_backup + backup / 1024 - 1);
    write_file(dir / "outfile.fdl", kept);
    // Exactly the room it says it needs is enough.
    EXPECT_EQ(fendlow(fault_env("room:" + std::to_string(with_backup * 1024))).status, 0) << log();
    EXPECT_EQ(read_file(dir / "outfile.fdl"), second);
}

// A file under the new outfile's temporary name that no run's record names
// (a sysop's own, or a leftover of an earlier release) is nobody's to
// remove: refused with its line, and it and the outfile stay as they are.
TEST_F(FendlowRefusal, LeftoverThatNoRecordNamesIsRefused)
{
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory" : "a file");
        fs::remove_all(dir / "outfile.txt.tmp");
        const std::string messages = outfile_of(5, "\r\n");
        write_file(dir / "outfile.txt", messages);
        if (directory)
            fs::create_directory(dir / "outfile.txt.tmp");
        else
            write_file(dir / "outfile.txt.tmp", "#A1@BOX\r\n");
        EXPECT_EQ(fendlow().status, 2);
        expect_log_ends_with("\nNeben dem Outfile liegt die Datei ./outfile.txt.tmp, die kein Lauf angelegt hat: bitte "
                             "pr\x81" "fen und entfernen, Abbruch\n");
        EXPECT_EQ(log().find("gel\x94scht"), std::string::npos) << log();
        EXPECT_EQ(read_file(dir / "outfile.txt"), messages);
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
        if (directory)
            EXPECT_TRUE(fs::is_directory(dir / "outfile.txt.tmp"));
        else
            EXPECT_EQ(read_file(dir / "outfile.txt.tmp"), "#A1@BOX\r\n");
    }
}

TEST_F(FendlowRefusal, ABackslashIsPartOfTheOutfilesName)
{
    fs::create_directory(dir / "out");
    const std::string messages = outfile_of(5, "\r\n");
    write_file(dir / "out/b.k\\news", messages);
    EXPECT_EQ(fendlow({}, "out/b.k\\news").status, 0) << log();
    EXPECT_EQ(read_file(dir / "out/b.k\\news"), messages);
    EXPECT_EQ(read_file(dir / "out/b.k\\news.fdl"), messages);  // the backup, not a name cut at the backslash
    EXPECT_FALSE(file_exists(dir / "out/b.fdl"));
}

}  // namespace
}  // namespace fendlow::test
