// SPDX-License-Identifier: GPL-3.0-or-later
// Every failure of a linker run ends with status 2, a message in the log,
// the databases closed, and the gateway's messages under the outfile's name.
#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/gdbm_file.h"
#include "db/records.h"
#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class FendlowFailure : public Night {
protected:
    void SetUp() override { dir.write_outfile(original); }
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::vector<std::string>& options = {})
    {
        return run_night(fendlow_program, options, env);
    }
    std::string log() { return log_text(fendlow_program); }
    // The log ends with the message, then the end stamp.
    void expect_log_ends_with(const std::string& message)
    {
        const std::string ending = message + "\nEndzeit: <time>\n\n";
        const std::string text = log();
        ASSERT_GE(text.size(), ending.size()) << text;
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    }
    void expect_outfile_untouched()
    {
        EXPECT_EQ(read_file(dir / "outfile.txt"), original);
        EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
        EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    }
    void expect_database_usable()
    {
        GdbmFile db = GdbmFile::open(dir.db("fendlow.gdb"), GDBM_WRITER);
        ASSERT_TRUE(db.is_open()) << gdbm_error_text();
        ASSERT_TRUE(db.fetch(version_record_key));
        EXPECT_EQ(value_text(*db.fetch(version_record_key)), "150");
    }

    const std::string original = outfile_of(2000);
};

// The outfile's failures, each with the system's reason.
std::string moved_aside_failure(const char* reason)
{
    return std::string("DB-Puffer: 100\n\nFehler beim Umbenennen des Outfiles von ./outfile.txt\n nach ./outfile.fdl, "
                       "Abbruch\nGrund: ") +
           reason + "\n";
}
const std::string read_failure = "\nFehler beim Lesen des Outfiles, Abbruch\nGrund: Input/output error\n";
// The figures still follow, then what is left.
const std::string close_failure = "\nFehler beim Schlie\x9e" "en des Outfiles\nGrund: No space left on device\n";
const std::string close_failure_end =
    " schon verkettet.\n\nDie Datenbanken und das Outfile bleiben, wie sie vor dem Lauf waren, Abbruch\n";

TEST_F(FendlowFailure, MissingOutfile)
{
    fs::remove(dir / "outfile.txt");
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with(moved_aside_failure("No such file or directory"));
    expect_database_usable();
}

// A step of the run fails on the outfile: status 2, the message at the
// end of the log, the outfile as it was, the database closed and whole.
struct FailedStep {
    const char* label;
    std::string fault;
    std::vector<std::string> options;
    std::string message;  // the log's last lines before the end stamp
    int messages = 2000;  // in the outfile
};

void PrintTo(const FailedStep& step, std::ostream* os)
{
    *os << step.label;
}

const FailedStep failed_steps[] = {
    {"OutfileCannotBeMovedAside", "rename:outfile.fdl", {}, moved_aside_failure("Invalid cross-device link")},
    {"BackupCannotBeOpened", "open:outfile.fdl", {},
     "\nFehler beim \x99" "ffnen des Outfiles, Abbruch\nGrund: No such device or address\n"},
    // As a directory without write permission does, for any user: the new
    // outfile, the first file the run makes there, cannot be created.
    {"NewOutfileCannotBeCreated", "create:outfile.txt.tmp", {}, "DB-Puffer: 100\n\nFehler beim Anlegen des Outfiles, Abbruch\nGrund: Permission denied\n"},
    {"ReadErrorOnTheBackup", "read:outfile.fdl:70000", {}, read_failure},
    {"ReadErrorOnTheBackupWithOptionK", "read:outfile.fdl:70000", {"-k"}, read_failure},
    {"FullDiskUnderTheNewOutfile", "write:outfile.txt.tmp:50000", {}, close_failure_end},
    {"FullDiskUnderTheNewOutfileWithOptionK", "write:outfile.txt.tmp:50000", {"-k"}, close_failure_end},
    // Everything fits into the buffers but the final write fails.
    {"FullDiskAtTheLastFlush", "write:outfile.txt.tmp:0", {}, close_failure_end, 2},
};

class FendlowFailedStep : public FendlowFailure, public testing::WithParamInterface<FailedStep> {};

TEST_P(FendlowFailedStep, EndsTheRunAndLeavesTheOutfileAndTheDatabase)
{
    const FailedStep& step = GetParam();
    const std::string messages = outfile_of(step.messages);
    write_file(dir / "outfile.txt", messages);
    EXPECT_EQ(fendlow(fault_env(step.fault), step.options).status, 2);
    expect_log_ends_with(step.message);
    if (step.message == close_failure_end) {
        EXPECT_NE(log().find(close_failure), std::string::npos) << log();
    }
    EXPECT_EQ(read_file(dir / "outfile.txt"), messages);
    EXPECT_FALSE(file_exists(dir / "outfile.fdl"));
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    expect_database_usable();
}

INSTANTIATE_TEST_SUITE_P(Table, FendlowFailedStep, testing::ValuesIn(failed_steps),
                         [](const testing::TestParamInfo<FailedStep>& p) { return std::string(p.param.label); });

TEST_F(FendlowFailure, NewOutfileCannotBeRenamedIntoPlace)
{
    // The night has committed when the new outfile is to take its name:
    // nothing goes back, the new outfile stays under its temporary name and
    // the run's record says what is left to do.
    EXPECT_EQ(fendlow(fault_env("rename:outfile.txt")).status, 2);
    expect_log_ends_with("\nFehler beim Umbenennen des Outfiles von ./outfile.txt.tmp\n nach ./outfile.txt, Abbruch\n"
                         "Grund: Invalid cross-device link\n");
    EXPECT_EQ(read_file(dir / "outfile.fdl"), original);
    EXPECT_FALSE(file_exists(dir / "outfile.txt"));
    const std::string threaded = read_file(dir / "outfile.txt.tmp");
    EXPECT_NE(read_file(dir / "db/fendlow.run").find("\nstate committed\n"), std::string::npos);

    // Once the cause is gone, the next run finishes that night first.
    EXPECT_EQ(fendlow().status, 0);
    EXPECT_NE(log().find("\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: " + dir / "outfile.txt.tmp" +
                         " ist jetzt " + dir / "outfile.txt" + "\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("    2000 Mitteilungen und\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), threaded);
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    EXPECT_FALSE(record_unsettled(dir / "db"));
}

TEST_F(FendlowFailure, KilledRunIsNeverTakenForAFinishedOne)
{
    // Killed in the middle of the copy: the backup holds every message, the
    // new outfile lies unfinished beside it, the database opens.
    EXPECT_EQ(fendlow(fault_env("kill:outfile.txt.tmp:100000")).status, -1);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), original);
    EXPECT_FALSE(file_exists(dir / "outfile.txt"));
    EXPECT_TRUE(file_exists(dir / "outfile.txt.tmp"));
    expect_database_usable();

    // The gateway writes a new outfile; the next run threads the backup's
    // messages, then the new ones, into one outfile.
    const std::string next_night = outfile_of(3, "\n", 5000);
    write_file(dir / "outfile.txt", next_night);
    EXPECT_EQ(fendlow().status, 0);
    EXPECT_NE(log().find("\nDer letzte Lauf wurde unterbrochen: bearbeitet werden ./outfile.fdl, ./outfile.txt\n"),
              std::string::npos)
        << log();
    EXPECT_NE(log().find("    2003 Mitteilungen und\n"), std::string::npos);
    EXPECT_NE(log().find("    2003 Usenet-MIDs und\n"), std::string::npos);
    EXPECT_TRUE(read_file(dir / "outfile.txt") == outfile_of(2003 - 3, "\r\n") + outfile_of(3, "\r\n", 5000));
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
}

TEST_F(FendlowFailure, DatabaseHeldByAnotherWriter)
{
    ASSERT_EQ(fendlow().status, 0);  // creates the database
    write_file(dir / "outfile.txt", original);
    GdbmFile holder = GdbmFile::open(dir / "db/fendlow.gdb", GDBM_WRITER);
    ASSERT_TRUE(holder.is_open());
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with("Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n");
    EXPECT_EQ(read_file(dir / "outfile.txt"), original);
}

TEST_F(FendlowFailure, DatabaseOfAnotherVersionLeavesEverythingAlone)
{
    const std::map<std::string, std::string> old{{old_version_record_key, "-1#100"},
                                                 {std::string("m@X\0", 4), "780000000#A1@B"}};
    write_database(dir / "db/fendlow.gdb", old);
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with("!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n");
    expect_outfile_untouched();
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb"), old);
}

TEST_F(FendlowFailure, FileThatIsNoDatabase)
{
    write_file(dir / "db/fendlow.gdb", "garbage\n");
    EXPECT_EQ(fendlow().status, 2);
    expect_log_ends_with("Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\nGrund: Unexpected end of file\n");
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), "garbage\n");
    expect_outfile_untouched();
}

}  // namespace
}  // namespace fendlow::test
