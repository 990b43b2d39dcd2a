// SPDX-License-Identifier: GPL-3.0-or-later
// No state that a linker run can leave lets a later run lose a message or
// send one twice: killed after any step of the move and commit (or of the
// way back after a failure), followed by a gateway that writes the next
// night's outfile and the next run, every message of both nights ends up
// in the outfile once, in their order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "interrupted_programs.h"
#include "outfile_ids.h"
#include "support/night.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Messages #A<first>@BOX to #A<first + count - 1>@BOX.
std::string night(int first, int count)
{
    return outfile_of(count, "\r\n", first);
}

class Interrupted : public Night {
protected:
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::vector<std::string>& extra = {})
    {
        return run_night(fendlow_program, extra, env);
    }
    std::string log() { return log_text(fendlow_program); }
    std::string path(const char* name) { return dir / name; }
    bool has(const char* name) { return file_exists(dir / name); }

    // The night before: a database and the backup of a complete run; then
    // the gateway's outfile of this night.
    void prepare_night()
    {
        dir.empty_db();
        for (const char* name : {"outfile.txt", "outfile.fdl", "outfile.fdl.1", "outfile.txt.tmp", "trace"})
            fs::remove(dir / name);
        write_file(path("outfile.txt"), night(900, 3));
        ASSERT_EQ(fendlow().status, 0);
        write_file(path("outfile.txt"), night(0, 40));
    }

    // The traced calls of this night's run as (name, how many of that name so far).
    std::vector<std::pair<std::string, int>> steps_of(const std::vector<std::string>& env,
                                                      const std::vector<std::string>& extra)
    {
        prepare_night();
        const std::string trace = dir / "trace";
        auto traced = shim_env({"FENDLOW_TRACE=" + trace});
        traced.insert(traced.end(), env.begin(), env.end());
        fendlow(traced, extra);
        std::vector<std::pair<std::string, int>> steps;
        std::map<std::string, int> seen;
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            steps.emplace_back(name, ++seen[name]);
        }
        return steps;
    }

    // Killed after the step; then the gateway appends the next night to
    // the outfile (or writes a new one), and the next run goes.  Every
    // message of both nights must end up in the outfile once.
    void kill_and_recover(const std::pair<std::string, int>& step, const std::vector<std::string>& env,
                          const std::vector<std::string>& extra)
    {
        SCOPED_TRACE(step.first + " " + std::to_string(step.second));
        prepare_night();
        auto killing = shim_env({});
        killing.insert(killing.end(), env.begin(), env.end());
        killing.push_back("FENDLOW_SIGNAL_AFTER=" + step.first + ":" + std::to_string(step.second));
        const ProgramResult killed = fendlow(killing, extra);
        ASSERT_EQ(killed.status, -1);
        const std::string next = night(100, 5);
        write_file(path("outfile.txt"), (has("outfile.txt") ? read_file(path("outfile.txt")) : "") + next);

        ASSERT_EQ(fendlow().status, 0) << log();
        EXPECT_EQ(ids_in(read_file(path("outfile.txt"))), ids_in(night(0, 40) + next));
        EXPECT_FALSE(has("outfile.txt.tmp"));
    }
};

TEST_F(Interrupted, KilledAfterEveryStepOfACompleteRun)
{
    for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"-k"}}) {
        const auto steps = steps_of({}, extra);
        ASSERT_GE(steps.size(), 8u);
        for (const auto& step : steps)
            kill_and_recover(step, {}, extra);
        kill_and_recover({"gdbm_store", 20}, {}, extra);
    }
}

TEST_F(Interrupted, KilledAfterEveryStepOfTheWayBack)
{
    // A read error sends the run back: the backup returns, then the marker goes.
    const std::vector<std::string> failing = fault_env("read:outfile.fdl:500");
    const auto steps = steps_of(failing, {});
    ASSERT_GE(steps.size(), 6u);
    for (const auto& step : steps)
        kill_and_recover(step, failing, {});
}

struct StartState {
    const char* name;
    const char* killed_after;  // the first traced step as the trace names it, "@" for the directory
    bool new_outfile;          // the gateway writes a new outfile before the next run
    const char* log_line;      // the next run's, "@" for the directory's real path
};

// Each state a killed night can leave beside the outfile, as its record
// names it: the next run says in one line what it found and threads every
// message once, in order.
TEST_F(Interrupted, WhatTheNextRunMakesOfEachState)
{
    const StartState states[] = {
        {"killed before the move", "create ./outfile.txt.tmp", false,
         "\nDer letzte Lauf wurde vor dem Verschieben des Outfiles unterbrochen: ./outfile.txt.tmp gel\x94scht\n"},
        {"killed after the move, nothing new", "rename ./outfile.txt ./outfile.fdl", false,
         "\nDer letzte Lauf wurde unterbrochen: das Backup ./outfile.fdl ist wieder ./outfile.txt, "
         "./outfile.txt.tmp gel\x94scht\n"},
        {"killed after the move, a new outfile came", "rename ./outfile.txt ./outfile.fdl", true,
         "\nDer letzte Lauf wurde unterbrochen: bearbeitet werden ./outfile.fdl, ./outfile.txt\n"},
        {"killed after the commit, nothing new", "unlink @/db/fendlow.gdb.snap", false,
         "\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen: @/outfile.txt.tmp ist jetzt @/outfile.txt\n"},
        {"killed after the commit, a new outfile came", "unlink @/db/fendlow.gdb.snap", true,
         "\nDer letzte Lauf wurde nach seinem Abschluss unterbrochen, der Gateway hat ein neues @/outfile.txt "
         "geschrieben: @/outfile.txt.tmp ist jetzt @/outfile.fdl.done und steht unver\x84ndert am Anfang des "
         "n\x84" "chsten Outfiles\n"},
    };
    const std::string real = fs::canonical(dir.path());
    const auto with_dir = [&](std::string text) {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, real);
        return text;
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        prepare_night();
        const std::string trace = dir / "trace";
        ASSERT_NE(fendlow(shim_env({"FENDLOW_TRACE=" + trace})).status, -1);
        std::pair<std::string, int> step;
        std::map<std::string, int> seen;
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            ++seen[name];
            for (std::size_t at; (at = line.find(real)) != std::string::npos;)
                line.replace(at, real.size(), "@");
            if (step.first.empty() && line == state.killed_after)
                step = {name, seen[name]};
        }
        ASSERT_FALSE(step.first.empty()) << read_file(trace);

        prepare_night();
        auto killing = shim_env({"FENDLOW_SIGNAL_AFTER=" + step.first + ":" + std::to_string(step.second)});
        ASSERT_EQ(fendlow(killing).status, -1);
        const std::string next = state.new_outfile ? night(100, 5) : "";
        if (state.new_outfile) {
            ASSERT_FALSE(has("outfile.txt"));
            write_file(path("outfile.txt"), next);
        }
        EXPECT_EQ(fendlow().status, 0) << log();
        EXPECT_NE(log().find(with_dir(state.log_line)), std::string::npos) << log();
        EXPECT_EQ(ids_in(read_file(path("outfile.txt"))), ids_in(night(0, 40) + next));
        for (const char* left : {"outfile.txt.tmp", "outfile.fdl.done", "db/fendlow.gdb.snap"})
            EXPECT_FALSE(has(left)) << left;
    }
}

// A gateway that opens the outfile by name for each message makes a new one
// while the night runs: the night moves it behind its backup and threads it
// into the same new outfile, wherever the run is when it comes.
TEST_F(Interrupted, OutfileThatAppearsDuringTheRunIsTakenIntoTheNight)
{
    struct When {
        const char* name;
        const char* call;
        int n;
        bool taken_in;  // else the night has committed: its new outfile waits for the next
    };
    const When whens[] = {
        {"while the run stores", "gdbm_store", 500, true},
        {"as the last input is threaded", "gdbm_store", 1999, true},
        {"as the commit syncs the databases", "msync", 1, false},
    };
    for (const When& when : whens) {
        SCOPED_TRACE(when.name);
        dir.empty_db();
        for (const char* name : {"outfile.txt", "outfile.fdl", "outfile.fdl.1", "outfile.fdl.2"})
            fs::remove(dir / name);
        write_healthy_database(path("db/fendlow.gdb"), id_db_version, 10);  // its first msync is the commit's
        const std::string first = outfile_of(2000, "\r\n"), second = night(5000, 2), third = night(6000, 3);
        write_file(path("outfile.txt"), first);
        StartedProgram run(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k"}, dir.path(),
                           stop_env(when.call, when.n));
        ASSERT_TRUE(run.wait_stopped());
        ASSERT_FALSE(has("outfile.txt"));
        write_file(path("outfile.txt"), second);
        if (when.taken_in) {
            EXPECT_EQ(run.finish().status, 0) << log();
            EXPECT_NE(log().find("\nW\x84hrend des Laufs ist ein neues ./outfile.txt entstanden: es wird als "
                                 "./outfile.fdl.1 mitbearbeitet\n"),
                      std::string::npos)
                << log();
            EXPECT_EQ(ids_in(read_file(path("outfile.txt"))), ids_in(first + second));
            EXPECT_EQ(read_database(path("db/fendlow.gdb")).count("m5001@EXAMPLE.COM"), 1u);
            EXPECT_FALSE(has("outfile.txt.tmp"));
        } else {
            EXPECT_EQ(run.finish().status, 2);
            const std::string ending = "\nW\x84hrend des Laufs ist ein neues ./outfile.txt entstanden.\n"
                                       "Das neue Outfile bleibt unter ./outfile.txt.tmp, das Backup unter "
                                       "./outfile.fdl, Abbruch\n\nEndzeit: <time>\n\n";
            ASSERT_GE(log().size(), ending.size());
            EXPECT_EQ(log().substr(log().size() - ending.size()), ending);
            EXPECT_EQ(read_file(path("outfile.txt")), second);
        }
        // The gateway writes on; the next night sends every message once.
        write_file(path("outfile.txt"), read_file(path("outfile.txt")) + third);
        EXPECT_EQ(fendlow().status, 0) << log();
        EXPECT_EQ(ids_in(read_file(path("outfile.txt"))), ids_in(first + second + third));
        for (const char* left : {"outfile.txt.tmp", "outfile.fdl.done"})
            EXPECT_FALSE(has(left)) << left;
    }
}

TEST_F(Interrupted, WhatTheGatewayAppendsToTheBackupGoesAlong)
{
    // A gateway that keeps the file open writes on into the backup, here
    // after the run has met its end (the databases are being synchronised).
    const std::string first = outfile_of(2000, "\r\n"), late = night(7000, 3);
    write_file(path("outfile.txt"), first);
    write_healthy_database(path("db/fendlow.gdb"), id_db_version, 10);  // its first msync is the commit's
    StartedProgram run(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k"}, dir.path(), stop_env("msync", 1));
    ASSERT_TRUE(run.wait_stopped());
    write_file(path("outfile.fdl"), read_file(path("outfile.fdl")) + late);
    EXPECT_EQ(run.finish().status, 0);
    const std::string out = read_file(path("outfile.txt"));
    EXPECT_EQ(ids_in(out), ids_in(first + late));
    ASSERT_GE(out.size(), late.size());
    EXPECT_EQ(out.substr(out.size() - late.size()), late);
    EXPECT_NE(log().find("\n" + std::to_string(late.size()) +
                         " Bytes, die w\x84hrend des Laufs an ./outfile.fdl angeh\x84ngt wurden, unver\x84ndert "
                         "\x81" "bernommen\n"),
              std::string::npos)
        << log();
    EXPECT_TRUE(has("outfile.fdl")) << "kept for the next night to look at";
}

TEST_F(Interrupted, WhatTheGatewayAppendsWhileTheRunReadsIsThreadedAndRecorded)
{
    // Appended once the run has stored its last record: the reader goes on
    // over it, so its messages get their records and its replies their chain
    // lines, like every other message of the night.
    const std::string first = outfile_of(2000, "\r\n");
    const std::string late = "#A7000@BOX\r\nGde.test\r\nIm7000@example.com\r\nRm5@example.com\r\n:text\r\n";
    write_file(path("outfile.txt"), first);
    StartedProgram run(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k"}, dir.path(), stop_env("gdbm_store", 2000));
    ASSERT_TRUE(run.wait_stopped());
    write_file(path("outfile.fdl"), read_file(path("outfile.fdl")) + late);
    EXPECT_EQ(run.finish().status, 0);
    const std::string out = read_file(path("outfile.txt"));
    EXPECT_EQ(ids_in(out), ids_in(first + late));
    EXPECT_NE(out.find("Rm5@example.com\r\n-A5@BOX\r\n:text\r\n"), std::string::npos);
    EXPECT_EQ(read_database(path("db/fendlow.gdb")).count("m7000@EXAMPLE.COM"), 1u);
    EXPECT_EQ(log().find("unver\x84ndert"), std::string::npos) << log();
}

TEST_F(Interrupted, ALineTheGatewayWasStillWritingStaysWhole)
{
    // The run meets the end of the backup in the middle of a line (and of
    // its CR LF) that the gateway finishes afterwards: the line goes out
    // whole, not cut in two by a line end of the run's own.
    const std::string message = "#A9000@BOX\r\nGde.test\r\nIm9000@example.com\r\n:text\r\n";
    for (const std::size_t cut : {std::size_t{15}, std::size_t{21}, std::size_t{23}}) {
        SCOPED_TRACE(message.substr(0, cut));
        dir.empty_db();
        fs::remove(dir / "outfile.txt");
        const std::string first = outfile_of(2000, "\r\n") + message.substr(0, cut), late = message.substr(cut);
        write_file(path("outfile.txt"), first);
        write_healthy_database(path("db/fendlow.gdb"), id_db_version, 10);
        StartedProgram run(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k", "-B", "1"}, dir.path(),
                           stop_env("msync", 1));
        ASSERT_TRUE(run.wait_stopped());
        write_file(path("outfile.fdl"), first + late);
        EXPECT_EQ(run.finish().status, 0);
        EXPECT_EQ(read_file(path("outfile.txt")), outfile_of(2000, "\r\n") + message);
        EXPECT_NE(log().find("\n" + std::to_string(late.size()) + " Bytes, die w\x84hrend des Laufs"), std::string::npos)
            << log();
    }
}

}  // namespace
}  // namespace fendlow::test
