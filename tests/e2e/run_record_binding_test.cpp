// SPDX-License-Identifier: GPL-3.0-or-later
// The run's record binds itself: it is obeyed only in the directory it was
// written in and never through a link; it names only files of its own
// roles and is read with bounded memory; its lease is what it says, by the
// run's clock, and a database changed after that lease (by its change time)
// is never undone; a file a failed run made stays named; a good night's
// record says that it is complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <gdbm.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// The lease of the test builds' programs in these tests: short enough to
// outlast (see db/run_record.cpp).
const std::string short_lease = "FENDLOW_TEST_LEASE_MS=1000";

void outlast_the_lease()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
}

// The shell's command line, run; its exit status.
int shell(const std::string& command)
{
    return std::system(command.c_str());
}

bool have_program(const char* name)
{
    return shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Records stored into the database in place, as a sysop repairs it.
void store_by_hand(const std::string& path, int count)
{
    GDBM_FILE db = gdbm_open(path.c_str(), 0, GDBM_WRITER | GDBM_NOMMAP, 0600, nullptr);
    ASSERT_NE(db, nullptr) << gdbm_strerror(gdbm_errno);
    for (int i = 0; i < count; ++i) {
        std::string key = "repair" + std::to_string(i) + "@EXAMPLE.COM", value = "by hand";
        datum k{key.data(), static_cast<int>(key.size())}, v{value.data(), static_cast<int>(value.size())};
        EXPECT_EQ(gdbm_store(db, k, v, GDBM_REPLACE), 0);
    }
    gdbm_close(db);
}

class RecordBinding : public Night {
protected:
    RecordBinding() { dir.write_outfile(outfile_of(600, "\r\n", 10000)); }
    ProgramResult fendlow_in(const NightDir& where, const std::vector<std::string>& extra = {}) const
    {
        return where.run_night(fendlow_program, extra);
    }
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::vector<std::string>& extra = {}) const
    {
        return dir.run_night(fendlow_program, extra, env);
    }
    // A night killed after 200 stores: its record, its snapshot and the
    // half-written database stay.
    void killed_night(const std::vector<std::string>& more_env = {}) const
    {
        std::vector<std::string> env = shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"});
        env.insert(env.end(), more_env.begin(), more_env.end());
        ASSERT_EQ(fendlow(env).status, -1);
        ASSERT_TRUE(file_exists(dir / "db/fendlow.run"));
        ASSERT_TRUE(file_exists(dir / "db/fendlow.gdb.snap"));
    }
    // No databases, the night's outfile and no backup.
    void fresh_night() const
    {
        dir.empty_db();
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
    }
    std::string log_of(const NightDir& where) const { return where.log(fendlow_program); }
    std::string log() const { return log_of(dir); }
    std::string log(const Program& program) const { return Night::log(program); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
};

// A record in a copy of the database directory (cp -a), a record moved into
// another directory, a record that is a link, a directory moved: nothing
// is touched, here or where the record came from, and the line says what
// to do; a copy of the directory works once its record is removed.
TEST_F(RecordBinding, ARecordIsObeyedOnlyWhereItWasWritten)
{
    const std::string refusal = " eines Laufs wurde in einem anderen Verzeichnis angelegt (kopiert oder verschoben) "
                                "und wird hier nicht befolgt; nichts wurde ver\x84ndert. In einer Kopie des "
                                "Datenbankverzeichnisses darf sie gel\x94scht werden";
    struct Case {
        const char* name;
        bool killed;  // during a night, or after a good one
        // Makes the other directory's db/ from this one's; the words of its night.
        std::vector<std::string> (*make)(const NightDir& live, const NightDir& other);
        const char* line;
    };
    const Case cases[] = {
        {"a copy after a good night", false,
         [](const NightDir& live, const NightDir& other) {
             fs::remove_all(other / "db");
             EXPECT_EQ(shell("cp -a '" + live / "db" + "' '" + other / "db" + "'"), 0);
             return std::vector<std::string>{"-k"};
         },
         nullptr},
        {"a copy during a night", true,
         [](const NightDir& live, const NightDir& other) {
             fs::remove_all(other / "db");
             EXPECT_EQ(shell("cp -a '" + live / "db" + "' '" + other / "db" + "'"), 0);
             return std::vector<std::string>{};
         },
         nullptr},
        {"the record moved", true,
         [](const NightDir& live, const NightDir& other) {
             EXPECT_EQ(shell("cp -a '" + live / "db/fendlow.gdb" + "' '" + other / "db/" + "'"), 0);
             fs::rename(live / "db/fendlow.run", other / "db/fendlow.run");
             return std::vector<std::string>{};
         },
         nullptr},
        {"the record a link", true,
         [](const NightDir& live, const NightDir& other) {
             fs::create_symlink(live / "db/fendlow.run", other / "db/fendlow.run");
             return std::vector<std::string>{};
         },
         " eines Laufs ist ein symbolischer Link und wird nicht befolgt; nichts wurde ver\x84ndert: bitte den Link "
         "entfernen, Abbruch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_night();
        if (c.killed) {
            killed_night();
        } else {
            ASSERT_EQ(fendlow(std::vector<std::string>{}, {"-k"}).status, 0);
            // What a gateway that keeps its descriptor appends after the commit.
            const int gateway = ::open((dir / "outfile.fdl").c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(gateway, 0);
            const std::string late = outfile_of(100, "\r\n", 50000);
            ASSERT_EQ(::write(gateway, late.data(), late.size()), static_cast<ssize_t>(late.size()));
            ::close(gateway);
        }
        const std::string live_db = read_file(dir / "db/fendlow.gdb"), live_record = read_file(dir / "db/fendlow.run");
        const std::string live_backup = file_exists(dir / "outfile.fdl") ? read_file(dir / "outfile.fdl") : "";
        const std::string live_snapshot = c.killed ? read_file(dir / "db/fendlow.gdb.snap") : "";

        NightDir other;
        other.write_outfile(outfile_of(50, "\r\n", 70000));
        const std::vector<std::string> words = c.make(dir, other);
        const std::string other_db = file_exists(other / "db/fendlow.gdb") ? read_file(other / "db/fendlow.gdb") : "";
        EXPECT_EQ(fendlow_in(other, words).status, 2) << log_of(other);
        const std::string line =
            "\nDie Laufakte db/fendlow.run" + std::string(c.line != nullptr ? c.line : refusal.c_str());
        EXPECT_NE(log_of(other).find(line), std::string::npos) << log_of(other);
        EXPECT_TRUE(read_file(other.outfile()) == outfile_of(50, "\r\n", 70000)) << "the copy's outfile changed";
        if (!other_db.empty()) {
            EXPECT_TRUE(read_file(other / "db/fendlow.gdb") == other_db) << "other_db changed";
        }
        // The live directory as it was.
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == live_db) << "live_db changed";
        if (!live_backup.empty()) {
            EXPECT_TRUE(read_file(dir / "outfile.fdl") == live_backup) << "the live backup changed";
        }
        if (c.killed) {
            EXPECT_TRUE(read_file(dir / "db/fendlow.gdb.snap") == live_snapshot) << "live_snapshot changed";
        }
        if (file_exists(dir / "db/fendlow.run")) {
            EXPECT_EQ(read_file(dir / "db/fendlow.run"), live_record);
        }

        // The copy works once its record is gone; the live night goes on.
        if (std::string(c.name).rfind("a copy", 0) == 0) {
            fs::remove(other / "db/fendlow.run");
            if (c.killed)
                fs::rename(other / "db/fendlow.gdb.snap", other / "db/fendlow.gdb");  // the state before that night
            EXPECT_EQ(fendlow_in(other, words).status, 0) << log_of(other);
        }
        if (file_exists(dir / "db/fendlow.run")) {
            EXPECT_EQ(fendlow(std::vector<std::string>{}, {"-k"}).status, 0) << log();
            if (!c.killed) {
                EXPECT_TRUE(logged(" Bytes, die nach dem Abschluss des letzten Laufs an ")) << log();
            }
        }
    }
}

// A record moved with its whole directory names files where they no
// longer are: it is not followed either.  A symbolic link to the directory
// is the directory itself.
TEST_F(RecordBinding, ARecordOfAMovedDirectoryIsNotFollowed)
{
    killed_night();
    fs::create_directory_symlink(dir / "db", dir / "db-link");
    EXPECT_EQ(dir.run(fendlow_program, {"-d", "db-link", "-i", "."}).status, 0) << log();
    EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie ")) << log();
    fs::remove(dir / "outfile.txt.tmp");
    fs::rename(dir / "outfile.fdl", dir / "outfile.txt");
    killed_night();
    const std::string snapshot = read_file(dir / "db/fendlow.gdb.snap");
    fs::rename(dir / "db", dir / "moved");
    EXPECT_EQ(dir.run(fendlow_program, {"-d", "moved", "-i", "."}).status, 2);
    EXPECT_NE(read_file(dir / "moved/fendlow.log").find(" eines Laufs wurde in einem anderen Verzeichnis angelegt"),
              std::string::npos)
        << read_file(dir / "moved/fendlow.log");
    EXPECT_TRUE(read_file(dir / "moved/fendlow.gdb.snap") == snapshot) << "snapshot changed";
}

// A record that names files outside its roles, that is longer than a
// record can be or has bytes behind its end is damaged; one cut short is
// no record.  Either way nothing is touched, and the memory read is bounded.
TEST_F(RecordBinding, ADamagedRecordIsRefusedAndNothingTouched)
{
    struct Case {
        const char* name;
        std::string (*edit)(const std::string& record, const std::string& victim);
        const char* line;
    };
    const char* damaged = "\nDie Laufakte db/fendlow.run eines fr\x81heren Laufs ist besch\x84" "digt (";
    const Case cases[] = {
        {"it makes a file elsewhere",
         [](const std::string& r, const std::string& victim) {
             std::string text = r;
             text.replace(text.find("\nstart "), text.find('\n', text.find("\nstart ") + 1) - text.find("\nstart "),
                          "\nstart 0");
             return text.replace(text.find("\ncreates "), 0, "\ncreates " + victim);
         },
         damaged},
        {"it makes a file up the tree",
         [](const std::string& r, const std::string&) {
             std::string text = r;
             const auto at = text.find("\ncreates ") + 9;
             const auto end = text.find('\n', at);
             return text.replace(at, end - at, text.substr(at, end - at) + "/../../victim");
         },
         damaged},
        {"its committed night removes an input elsewhere",
         [](const std::string& r, const std::string& victim) {
             std::string text = r;
             text.replace(text.find("state running"), 13, "state committed");
             text.replace(text.find("remove-inputs 0"), 15, "input " + victim + "\nremove-inputs 1");
             return text;
         },
         damaged},
        {"its marker lies elsewhere",
         [](const std::string& r, const std::string& victim) {
             std::string text = r;
             const auto at = text.find("\nmarker ") + 8;
             text.replace(at, text.find('\n', at) - at, victim);
             text.replace(text.find("state running"), 13, "state committed");
             return text;
         },
         damaged},
        {"a database elsewhere",
         [](const std::string& r, const std::string& victim) {
             std::string text = r;
             const auto at = text.find("\ndatabase ") + 10;
             return text.replace(at, text.find('\n', at) - at, victim);
         },
         damaged},
        {"longer than a record can be",
         [](const std::string& r, const std::string&) { return r.substr(0, r.size() - 4) + std::string(40000, 'x') + "end\n"; },
         damaged},
        {"bytes behind its end",
         [](const std::string& r, const std::string&) { return r + std::string(100, '\0'); },
         damaged},
        {"cut short",
         [](const std::string& r, const std::string&) { return r.substr(0, r.size() / 2); },
         "\nDie Laufakte db/fendlow.run eines fr\x81heren Laufs ist nicht lesbar (ihr Inhalt ist keine Laufakte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_night();
        killed_night();
        TempDir elsewhere;
        const std::string victim = elsewhere / "victim";
        write_file(victim, "the sysop's file\n");
        write_file(dir / "db/fendlow.run", c.edit(read_file(dir / "db/fendlow.run"), victim));
        const std::string database = read_file(dir / "db/fendlow.gdb"), snapshot = read_file(dir / "db/fendlow.gdb.snap");
        for (const Program& program : {fendlow_program, reorgfendlow_program, morlune_program}) {
            SCOPED_TRACE(program.name);
            EXPECT_EQ(run_night(program).status, 2) << log(program);
            EXPECT_NE(log(program).find(c.line), std::string::npos) << log(program);
        }
        EXPECT_EQ(read_file(victim), "the sysop's file\n");
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == database) << "database changed";
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb.snap") == snapshot) << "snapshot changed";
        EXPECT_TRUE(file_exists(dir / "outfile.fdl"));
    }
    // Inside the outfile's directory, too, only files of the record's roles.
    fresh_night();
    killed_night();
    write_file(dir / "notes.txt", "the sysop's notes\n");
    std::string text = read_file(dir / "db/fendlow.run");
    text.replace(text.find("state running"), 13, "state committed");
    text.replace(text.find("remove-inputs 0"), 15, "input " + dir / "notes.txt" + "\nremove-inputs 1");
    write_file(dir / "db/fendlow.run", text);
    EXPECT_EQ(fendlow().status, 2);
    EXPECT_TRUE(logged(damaged)) << log();
    EXPECT_EQ(read_file(dir / "notes.txt"), "the sysop's notes\n");

    // A gigabyte behind a valid record (a hole: no disk space) is read no
    // further than a record can be long.
    fresh_night();
    killed_night();
    const std::string record = dir / "db/fendlow.run";
    ASSERT_EQ(::truncate(record.c_str(), 1LL << 30), 0);
    EXPECT_EQ(fendlow().status, 2);
    EXPECT_TRUE(logged(damaged)) << log();
}

// The lease is what the record says: touching the record, saving it
// unchanged or copying it over itself after a sysop's repair extends
// nothing, and a restore that sets the time of last change back (cp -a,
// rsync -a --inplace, touch -d) into the same inode is seen by its change
// time.  The database stays as the sysop left it, the snapshot is set aside.
TEST_F(RecordBinding, WhatASysopDidAfterTheLeaseIsNeverUndone)
{
    struct Case {
        const char* name;
        const char* tool;  // the program the case needs
        void (*act)(const NightDir& dir, const std::string& before);
    };
    const Case cases[] = {
        {"a repair, then the record touched", nullptr,
         [](const NightDir& d, const std::string&) {
             store_by_hand(d / "db/fendlow.gdb", 5);
             EXPECT_EQ(shell("touch '" + d / "db/fendlow.run" + "'"), 0);
         }},
        {"a repair, then the record saved unchanged", nullptr,
         [](const NightDir& d, const std::string&) {
             store_by_hand(d / "db/fendlow.gdb", 5);
             const std::string text = read_file(d / "db/fendlow.run");
             fs::remove(d / "db/fendlow.run");
             write_file(d / "db/fendlow.run", text);
         }},
        {"a repair, then a copy of the record put back with cp -a", nullptr,
         [](const NightDir& d, const std::string&) {
             EXPECT_EQ(shell("cp -a '" + d / "db/fendlow.run" + "' '" + d / "kept.run" + "'"), 0);
             store_by_hand(d / "db/fendlow.gdb", 5);
             EXPECT_EQ(shell("cp -a '" + d / "kept.run" + "' '" + d / "db/fendlow.run" + "'"), 0);
         }},
        {"a restore with cp -a", nullptr,
         [](const NightDir& d, const std::string& before) {
             EXPECT_EQ(shell("cp -a '" + before + "' '" + d / "db/fendlow.gdb" + "'"), 0);
         }},
        {"a restore with rsync -a --inplace", "rsync",
         [](const NightDir& d, const std::string& before) {
             EXPECT_EQ(shell("rsync -a --inplace '" + before + "' '" + d / "db/fendlow.gdb" + "'"), 0);
         }},
        {"a restore with cat and touch -d", nullptr,
         [](const NightDir& d, const std::string& before) {
             EXPECT_EQ(shell("cat '" + before + "' > '" + d / "db/fendlow.gdb" + "' && touch -d '2 hours ago' '" +
                             d / "db/fendlow.gdb" + "'"),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tool != nullptr && !have_program(c.tool)) {
            std::cout << "skipped (no " << c.tool << "): " << c.name << "\n";
            continue;
        }
        dir.empty_db();
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 3);
        const std::string before = dir / "before.gdb";
        ASSERT_EQ(shell("cp -a '" + dir / "db/fendlow.gdb" + "' '" + before + "'"), 0);
        const timespec back{std::time(nullptr) - 7200, 0};
        const timespec times[2] = {back, back};
        ::utimensat(AT_FDCWD, before.c_str(), times, 0);
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
        killed_night();
        const std::string snapshot = read_file(dir / "db/fendlow.gdb.snap");
        // A lease that ended a minute ago: the time a sysop takes.
        set_record_lease(dir / "db/fendlow.run", std::time(nullptr) - 60);
        c.act(dir, before);
        const std::string repaired = read_file(dir / "db/fendlow.gdb");

        EXPECT_EQ(fendlow().status, 2) << log();
        EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen, aber die Datenbank wurde seitdem ge\x84ndert: "))
            << log();
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == repaired) << "repaired changed";
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb.snap.aside") == snapshot) << "snapshot changed";
    }
}

// With a lease short enough to outlast: a night stopped past its lease and
// continued renews it before its next write, so that a kill after that
// leaves nothing for a person; a night stopped past it and killed, too.
TEST_F(RecordBinding, ANightLongerThanItsLeaseRenewsItBeforeItWrites)
{
    const Records before = write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    const std::string database = read_file(dir / "db/fendlow.gdb");
    struct Case {
        const char* name;
        bool continued;
    };
    for (const Case c : {Case{"stopped past the lease, continued, then killed", true},
                         Case{"stopped past the lease and killed", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "db/fendlow.gdb");
        write_file(dir / "db/fendlow.gdb", database);
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
        // Stopped at the 100th store; continued, it is killed once 40 KB
        // of the new outfile are written, some 300 stores later.
        std::vector<std::string> env = shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:100:19", short_lease});
        if (c.continued)
            env.push_back("FENDLOW_FAULT=kill:outfile.txt.tmp:40000");
        std::vector<std::string> args = fendlow_program.night_args;
        for (const char* word : {"-B", "1"})
            args.push_back(word);
        args.insert(args.begin(), fendlow_program.name);
        StartedProgram night(path_of(fendlow_program), args, dir.path(), env);
        ASSERT_TRUE(night.wait_stopped());
        outlast_the_lease();
        if (!c.continued)
            night.send(SIGKILL);
        EXPECT_EQ(night.finish().status, -1);
        ASSERT_TRUE(file_exists(dir / "db/fendlow.run"));

        EXPECT_EQ(fendlow({short_lease}).status, 0) << log();
        EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie ")) << log();
        const Records after = read_database(dir / "db/fendlow.gdb");
        EXPECT_EQ(after.count("m10599@EXAMPLE.COM"), 1u);
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap.aside"));
        for (const auto& [key, value] : before)
            EXPECT_EQ(after.count(key), 1u) << key;
    }
}

// A night that outlasts its lease many times over (every store waits, as
// on a slow disk, between the run's look at the lease and the write):
// killed right before or right after each renewal of its record, or after
// any hundredth store, it leaves nothing for a person; the next run puts
// the snapshot back.  A build that never renews fails here: its night
// writes its record only for its steps, far fewer times.
TEST_F(RecordBinding, ANightKilledAfterAnyRenewalOfItsLeaseNeedsNoPerson)
{
    const Records before = write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    const std::string database = read_file(dir / "db/fendlow.gdb");
    const std::string lease = "FENDLOW_TEST_LEASE_MS=400";
    const std::string pause = "FENDLOW_STORE_PAUSE_US=2000";
    const auto afresh = [&] {
        fs::remove(dir / "db/fendlow.gdb");
        write_file(dir / "db/fendlow.gdb", database);
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp", "trace"})
            fs::remove(dir / name);
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
    };
    // The uninterrupted night: which of its syncs and renames are the
    // record's.  Killed after the sync of the record's copy, the run dies
    // just before a renewal takes effect (the lease on disk the one
    // before); after the copy's exchange with the record (or its rename),
    // just after it.
    afresh();
    ASSERT_EQ(fendlow(shim_env({"FENDLOW_TRACE=" + (dir / "trace"), lease, pause})).status, 0) << log();
    std::vector<std::string> kills;
    std::map<std::string, int> seen;
    std::istringstream lines(read_file(dir / "trace"));
    for (std::string line; std::getline(lines, line);) {
        const std::string call = line.substr(0, line.find(' '));
        if (call != "fsync" && call != "rename" && call != "renameat2")
            continue;
        const int n = ++seen[call];
        if (line.find("fendlow.run.tmp") != std::string::npos && line.find(" failed") == std::string::npos)
            kills.push_back(call + ":" + std::to_string(n));
    }
    ASSERT_GE(kills.size(), 10u) << "the night did not outlast its lease";
    fs::remove(dir / "db/fendlow.run");

    for (int n = 100; n < 600; n += 100)
        kills.push_back("gdbm_store:" + std::to_string(n));
    for (const std::string& kill : kills) {
        SCOPED_TRACE(kill);
        afresh();
        const ProgramResult night = fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=" + kill, lease, pause}));
        if (night.status == 0) {
            fs::remove(dir / "db/fendlow.run");
            continue;  // the last renames came after the commit
        }
        ASSERT_EQ(night.status, -1);
        EXPECT_EQ(fendlow({lease}).status, 0) << log();
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap.aside")) << log();
        EXPECT_EQ(log().find("bitte"), std::string::npos) << log();
        const Records after = read_database(dir / "db/fendlow.gdb");
        for (const auto& [key, value] : before)
            EXPECT_EQ(after.count(key), 1u) << key;
        EXPECT_EQ(after.count("m10599@EXAMPLE.COM"), 1u);
        fs::remove(dir / "db/fendlow.run");
    }
}

// A snapshot whose directory could not be written to disk after it took
// its name stays named in the record: the next run settles it.
TEST_F(RecordBinding, ASnapshotOfAFailedDirectorySyncStaysNamed)
{
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    const std::string database = read_file(dir / "db/fendlow.gdb");
    // The snapshot's is the night's first directory sync: the record's
    // writes before it (naming the snapshot, then its identity) leave
    // their names to it.
    EXPECT_EQ(fendlow(shim_env({"FENDLOW_FAIL_AT=fsync:db/:1:5"})).status, 2) << log();
    EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == database) << "database changed";
    if (file_exists(dir / "db/fendlow.gdb.snap")) {
        EXPECT_TRUE(file_exists(dir / "db/fendlow.run")) << "a snapshot no record names";
    }
    EXPECT_EQ(fendlow().status, 0) << log();
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb").count("m10599@EXAMPLE.COM"), 1u);
}

// Killed once the record gives the snapshot's identity and before the copy
// takes the snapshot's name: the database was not changed.  A copy made
// without a name left nothing; one made under the copy's name (where the
// file system makes no file without a name) with the identity the record
// gives is a snapshot that never took its name, removed by the next run.
// The next run then makes the night.  A database written since is not
// taken for unchanged: the next run stops, touching nothing.  A file of
// another identity under the copy's name is none of the run's: it stays,
// and stands in the way of the next snapshot.
TEST_F(RecordBinding, ASnapshotThatNeverTookItsNameIsRemoved)
{
    struct Case {
        const char* name;
        bool unnamed;       // the copy made without a name
        bool touched;       // the database, or the copy, written by somebody since
    };
    for (const Case& c : {Case{"a copy without a name", true, false}, Case{"the database written since", true, true},
                          Case{"the copy under its name", false, false}, Case{"the copy replaced", false, true}}) {
        SCOPED_TRACE(c.name);
        fresh_night();
        const Records before = write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
        const std::string database = read_file(dir / "db/fendlow.gdb");
        // A change of the database in the same tick of the clock as the
        // copy's birth may be after it: the next run would not take the
        // database for unchanged.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Right after the record's write that names the snapshot: without a
        // name for the copy it is the first (renamed into place: there is no
        // record yet), else the second (its name exchanged with the first's,
        // the second renameat2 after the first's failed exchange).
        std::vector<std::string> settings{c.unnamed ? "FENDLOW_SIGNAL_AFTER=rename:1"
                                                    : "FENDLOW_SIGNAL_AFTER=renameat2:2"};
        if (!c.unnamed)
            settings.push_back("FENDLOW_FAULT=unnamed:/");
        ASSERT_EQ(fendlow(shim_env(settings)).status, -1) << log();
        EXPECT_EQ(file_exists(dir / "db/fendlow.gdb.snap.tmp"), !c.unnamed);
        ASSERT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
        ASSERT_NE(read_file(dir / "db/fendlow.run").find("\nsnapshot "), std::string::npos);
        EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == database) << "database changed";
        if (c.touched) {
            // The same bytes written again: the database's change time moves.
            const std::string written = database;
            if (c.unnamed) {
                write_file(dir / "db/fendlow.gdb", written);
            } else {
                write_file(dir / "db/fendlow.gdb.snap.tmp", "whose?");
            }
            EXPECT_EQ(fendlow().status, 2) << log();
            if (c.unnamed)
                EXPECT_TRUE(logged("aber seine Sicherungskopie " + dir / "db/fendlow.gdb.snap" + " fehlt")) << log();
            else
                EXPECT_TRUE(logged("im Weg liegt die Datei " + dir / "db/fendlow.gdb.snap.tmp")) << log();
            EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == written) << "database changed";
            if (!c.unnamed) {
                EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap.tmp"), "whose?");
                fs::remove(dir / "db/fendlow.gdb.snap.tmp");
            }
            fs::remove(dir / "db/fendlow.run");
            continue;
        }
        EXPECT_EQ(fendlow().status, 0) << log();
        if (!c.unnamed) {
            EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen: die unvollst\x84ndige Sicherungskopie " +
                               dir / "db/fendlow.gdb.snap.tmp" + " wurde gel\x94scht\n"))
                << log();
        }
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap.tmp"));
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
        const Records after = read_database(dir / "db/fendlow.gdb");
        EXPECT_EQ(after.count("m10599@EXAMPLE.COM"), 1u);
        for (const auto& [key, value] : before)
            EXPECT_EQ(after.count(key), 1u) << key;
    }
}

// A snapshot copy that no record names stands in the way of the snapshot:
// the refusal names it, and it stays.
TEST_F(RecordBinding, ASnapshotCopyInTheWayIsNamed)
{
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    write_file(dir / "db/fendlow.gdb.snap.tmp", "whose?");
    EXPECT_EQ(fendlow().status, 2);
    EXPECT_TRUE(logged("kann nicht angelegt werden: im Weg liegt die Datei " + dir / "db/fendlow.gdb.snap.tmp" +
                       ", die kein Lauf angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n"))
        << log();
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap.tmp"), "whose?");
}

// After a good night the record says so, and its time is now, not ahead.
TEST_F(RecordBinding, AGoodNightsRecordIsComplete)
{
    ASSERT_EQ(fendlow().status, 0) << log();
    const std::string record = read_file(dir / "db/fendlow.run");
    EXPECT_NE(record.find("\nstate complete\n"), std::string::npos) << record;
    struct stat status;
    ASSERT_EQ(::stat((dir / "db/fendlow.run").c_str(), &status), 0);
    EXPECT_LE(status.st_mtime, std::time(nullptr) + 1);
    EXPECT_EQ(run_night(reorgfendlow_program).status, 0);
    EXPECT_NE(read_file(dir / "db/fendlow.run").find("\nstate complete\n"), std::string::npos);
}

// The record before a write is the next write's copy, but a record with a
// second name (a backup made with hard links, cp -al) is never written
// into: the backup keeps what it saved.  Nor is a file under the copy's
// name that the run did not make.
TEST_F(RecordBinding, ARecordWithAnotherNameIsNeverWrittenInto)
{
    ASSERT_EQ(fendlow().status, 0) << log();
    fs::create_directory(dir / "saved");
    ASSERT_EQ(::link((dir / "db/fendlow.run").c_str(), (dir / "saved/fendlow.run").c_str()), 0);
    const std::string saved = read_file(dir / "saved/fendlow.run");
    write_file(dir / "saved/copy", "whose?");
    ASSERT_EQ(::link((dir / "saved/copy").c_str(), (dir / "db/fendlow.run.tmp").c_str()), 0);
    dir.write_outfile(outfile_of(300, "\r\n", 20000));
    ASSERT_EQ(fendlow().status, 0) << log();
    EXPECT_EQ(read_file(dir / "saved/fendlow.run"), saved);
    EXPECT_EQ(read_file(dir / "saved/copy"), "whose?");
    EXPECT_FALSE(file_exists(dir / "db/fendlow.run.tmp"));
    EXPECT_NE(read_file(dir / "db/fendlow.run").find("\nstate complete\n"), std::string::npos);
}

}  // namespace
}  // namespace fendlow::test
