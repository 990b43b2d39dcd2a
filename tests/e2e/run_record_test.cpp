// SPDX-License-Identifier: GPL-3.0-or-later
// What a run left is settled from its own record alone.  A snapshot goes
// back only while it is the one the run took and the database has not been
// written since the run's last sign of life; otherwise it is set aside and
// nothing else is touched.  Files that no record names are somebody
// else's, whatever their names.  A database behind a link keeps the link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class RunRecord : public Night {
protected:
    RunRecord() { dir.write_outfile(outfile_of(600, "\r\n", 10000)); }
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::vector<std::string>& extra = {})
    {
        return run_night(fendlow_program, extra, env);
    }
    ProgramResult reorgfendlow(const std::vector<std::string>& extra = {}, const std::vector<std::string>& env = {})
    {
        return run_night(reorgfendlow_program, extra, env);
    }
    // A night killed after 200 stores: its record, its snapshot and the
    // half-written database stay.
    void killed_night(const std::string& database = "db/fendlow.gdb")
    {
        ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"})).status, -1) << log();
        ASSERT_TRUE(file_exists(dir / "db/fendlow.run"));
        ASSERT_TRUE(file_exists(dir / (database + ".snap")));
    }
    // Stands for the time that passes before the sysop acts: the run's
    // lease ended a minute back.
    void some_time_passes() { set_record_lease(dir / "db/fendlow.run", std::time(nullptr) - 60); }
    std::string log() const { return Night::log(fendlow_program); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
};

// A complete night leaves nothing to settle: only the length of its backup
// at the commit, for the next night, which every other run carries on.
TEST_F(RunRecord, ARunThatCompletesLeavesOnlyWhatTheNextNightNeeds)
{
    EXPECT_EQ(fendlow().status, 0);
    const std::string left = read_file(dir / "db/fendlow.run");
    EXPECT_FALSE(record_unsettled(dir / "db")) << left;
    EXPECT_NE(left.find("\nafter-commit "), std::string::npos) << left;
    EXPECT_NE(left.find("/outfile.fdl\n"), std::string::npos) << left;
    EXPECT_EQ(reorgfendlow().status, 0);
    EXPECT_EQ(reorgfendlow({"-r"}).status, 0);
    EXPECT_FALSE(record_unsettled(dir / "db"));
    EXPECT_NE(read_file(dir / "db/fendlow.run").find("\nafter-commit "), std::string::npos);
    EXPECT_EQ(fendlow({}, {"-n"}).status, 0);
    EXPECT_NE(read_file(dir / "db/fendlow.run").find("\nafter-commit "), std::string::npos) << "-n moves no outfile";

    // The reorganiser alone leaves no record.
    fs::remove(dir / "db/fendlow.run");
    EXPECT_EQ(reorgfendlow().status, 0);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.run"));
}

// A gateway that keeps the outfile open writes on into the file the night
// moved to the backup, also after the commit: the next night threads it
// first, and nothing is lost, with and without -k.
TEST_F(RunRecord, WhatAGatewayWritesAfterTheCommitIsThreadedTheNextNight)
{
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "-k" : "no -k");
        dir.empty_db();
        for (const char* name : {"outfile.fdl", "outfile.txt"})
            fs::remove(dir / name);
        const std::string first = outfile_of(300, "\r\n", 1000), late = outfile_of(40, "\r\n", 2000),
                          next = outfile_of(20, "\r\n", 3000);
        write_file(dir / "outfile.txt", first);
        // The gateway's descriptor, opened before the night.
        const int gateway = ::open((dir / "outfile.txt").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(gateway, 0);
        const std::vector<std::string> k = remove ? std::vector<std::string>{"-k"} : std::vector<std::string>{};
        ASSERT_EQ(fendlow({}, k).status, 0) << log();
        ASSERT_EQ(::write(gateway, late.data(), late.size()), static_cast<ssize_t>(late.size()));
        ::close(gateway);
        write_file(dir / "outfile.txt.new", next);  // the gateway's next outfile
        fs::rename(dir / "outfile.txt", dir / "outfile.done");
        fs::rename(dir / "outfile.txt.new", dir / "outfile.txt");

        ASSERT_EQ(fendlow({}, k).status, 0) << log();
        EXPECT_TRUE(logged(std::to_string(late.size()) + " Bytes, die nach dem Abschluss des letzten Laufs an ")) << log();
        const std::string out = read_file(dir / "outfile.txt");
        EXPECT_EQ(out.substr(0, late.size()), late) << "the rest first";
        EXPECT_EQ(out.substr(late.size()), next);
        const Records records = read_database(dir / "db/fendlow.gdb");
        EXPECT_EQ(records.count("m2039@EXAMPLE.COM"), 1u);
        EXPECT_EQ(records.count("m3019@EXAMPLE.COM"), 1u);
        EXPECT_FALSE(file_exists(dir / "outfile.fdl.rest"));
        fs::remove(dir / "outfile.done");
    }
}

// The sysop finishes a killed night in a copy and copies the database back;
// the next night must not put the stale snapshot over it.
TEST_F(RunRecord, AStaleSnapshotIsSetAsideOverADatabaseRestoredByHand)
{
    const Records restored = write_healthy_database(dir / "restored.gdb", id_db_version, 700);
    killed_night();
    const std::string snapshot = read_file(dir / "db/fendlow.gdb.snap");
    some_time_passes();
    write_file(dir / "db/fendlow.gdb", read_file(dir / "restored.gdb"));  // cp over the file

    EXPECT_EQ(fendlow().status, 2) << log();
    EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen, aber die Datenbank wurde seitdem ge\x84ndert: ")) << log();
    EXPECT_TRUE(logged("bitte beide vergleichen, Abbruch\n")) << log();
    EXPECT_EQ(read_database(dir / "db/fendlow.gdb"), restored);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap.aside"), snapshot);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
    // The record stays with the killed night's outfile side alone, for the
    // next night to take over.
    const std::string record = read_file(dir / "db/fendlow.run");
    EXPECT_NE(record.find("\noutfile-unfinished\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("\ndatabase "), std::string::npos) << record;

    // The night after goes on from the restored database, and keeps it.
    EXPECT_EQ(fendlow().status, 0) << log();
    const Records after = read_database(dir / "db/fendlow.gdb");
    for (const auto& [key, value] : restored)
        EXPECT_EQ(after.count(key), 1u) << key;
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap.aside"), snapshot);
}

// A snapshot that is no longer the one the run took is never renamed over
// the database, whatever it holds.
TEST_F(RunRecord, ASnapshotThatIsNotTheOneTakenIsSetAside)
{
    struct Case {
        const char* name;
        std::string (*make)(const std::string& snapshot);
    };
    const Case cases[] = {
        {"no bytes", [](const std::string&) { return std::string(); }},
        {"random bytes", [](const std::string&) { return std::string(5000, '\x5a'); }},
        {"cut short", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
        {"another database",
         [](const std::string&) {
             TempDir other;
             write_healthy_database(other / "x.gdb", id_db_version, 3);
             return read_file(other / "x.gdb");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.empty_db();
        for (const char* name : {"outfile.txt.tmp", "outfile.fdl"})
            fs::remove(dir / name);  // the killed night of the case before
        dir.write_outfile(outfile_of(600, "\r\n", 10000));
        EXPECT_EQ(fendlow().status, 0);
        write_file(dir / "outfile.txt", outfile_of(600, "\r\n", 20000));
        killed_night();
        const std::string database = read_file(dir / "db/fendlow.gdb");
        const std::string other = c.make(read_file(dir / "db/fendlow.gdb.snap"));
        write_file(dir / "db/fendlow.gdb.snap", other);

        EXPECT_EQ(fendlow().status, 2) << log();
        EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen, aber die Sicherungskopie ")) << log();
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), database);
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap.aside"), other);
    }
}

// Names like the programs' own are no proof: without a record naming
// them, files beside a database stay, also after a killed night.
TEST_F(RunRecord, FilesNoRecordNamesStay)
{
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    write_file(dir / "db/fendlow.gdb.backup", "the sysop's notes\n");
    write_file(dir / "db/skellan.gdb.Ab3dE9", "the sibling's file");
    killed_night();
    fs::copy_file(dir / "db/fendlow.gdb.snap", dir / "db/fendlow.gdb.251226");  // cp -p of the snapshot
    const std::string copy = read_file(dir / "db/fendlow.gdb.251226");
    write_file(dir / "db/fendlow.gdb.Xy12Z9", "made after the kill");

    EXPECT_EQ(fendlow().status, 0) << log();
    EXPECT_TRUE(logged("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie ")) << log();
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.backup"), "the sysop's notes\n");
    EXPECT_EQ(read_file(dir / "db/skellan.gdb.Ab3dE9"), "the sibling's file");
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.251226"), copy);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.Xy12Z9"), "made after the kill");

    // Without a record, a file under the snapshot's name is nobody's the
    // programs know: each refuses, and touches nothing.
    write_file(dir / "db/fendlow.gdb.snap", "whose?");
    const std::string database = read_file(dir / "db/fendlow.gdb");
    EXPECT_EQ(fendlow().status, 2);
    EXPECT_TRUE(logged(", die kein Lauf angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n")) << log();
    EXPECT_EQ(reorgfendlow().status, 2);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.snap"), "whose?");
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), database);
}

TEST_F(RunRecord, ADatabaseBehindASymbolicLinkKeepsTheLink)
{
    fs::create_directory(dir / "shared");
    write_healthy_database(dir / "shared/fendlow.gdb", id_db_version, 50);
    fs::create_symlink("../shared/fendlow.gdb", dir / "db/fendlow.gdb");

    // A killed night, put back through the link; then a whole night.
    killed_night("shared/fendlow.gdb");
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
    EXPECT_EQ(fendlow().status, 0) << log();
    EXPECT_TRUE(fs::is_symlink(dir / "db/fendlow.gdb"));
    EXPECT_EQ(read_database(dir / "shared/fendlow.gdb").count("m10599@EXAMPLE.COM"), 1u);
    EXPECT_FALSE(file_exists(dir / "shared/fendlow.gdb.snap"));

    // A signalled run puts its snapshot back through the link, too.
    write_file(dir / "outfile.txt", outfile_of(600, "\r\n", 30000));
    EXPECT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:100:15"})).status, 2);
    EXPECT_TRUE(fs::is_symlink(dir / "db/fendlow.gdb"));
    EXPECT_EQ(read_database(dir / "shared/fendlow.gdb").count("m30000@EXAMPLE.COM"), 0u);

    EXPECT_EQ(reorgfendlow({"-r"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "db/fendlow.gdb"));
    EXPECT_FALSE(file_exists(dir / "shared/fendlow.gdx"));
}

// A database with a second hard link: tests/e2e/database_links_test.cpp.
TEST_F(RunRecord, ADanglingDatabaseLinkIsRefused)
{
    fs::create_symlink("../unmounted/fendlow.gdb", dir / "db/fendlow.gdb");
    EXPECT_EQ(fendlow().status, 2);
    EXPECT_TRUE(logged("Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\nGrund: No such file or "
                       "directory\n"))
        << log();
    EXPECT_FALSE(file_exists(dir / "unmounted"));
    EXPECT_EQ(read_file(dir / "outfile.txt"), outfile_of(600, "\r\n", 10000));
}

// A database cut short that the library's recovery cannot save: refused
// night after night with its reason, and no copy of it piles up.
TEST_F(RunRecord, ADatabaseCutShortIsRefusedWithoutCopiesPilingUp)
{
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 3000);
    fs::resize_file(dir / "db/fendlow.gdb", 60000);
    const std::string cut = read_file(dir / "db/fendlow.gdb");
    for (int night = 0; night < 3; ++night) {
        SCOPED_TRACE(night);
        EXPECT_EQ(fendlow().status, 2) << log();
        EXPECT_TRUE(logged("Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\nGrund: ")) << log();
        EXPECT_FALSE(logged("Falsche Datenbankversion")) << log();
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), cut);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "db"))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"fendlow.gdb", "fendlow.log"}));
    }
}

// The rebuild writes only the records it keeps, beside the old file, which
// stays as it is until the new one is complete: a disk with less room than
// the database's size still lets it shrink the database.
TEST_F(RunRecord, ARebuildNeedsNoRoomForACopyOfTheWholeFile)
{
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 3000);
    const auto size = fs::file_size(dir / "db/fendlow.gdb");
    EXPECT_EQ(reorgfendlow({"-r"}, fault_env("room:" + std::to_string(size / 2))).status, 0)
        << read_file(dir / "db/rfendlow.log");
    EXPECT_EQ(reorgfendlow({}, fault_env("room:" + std::to_string(size / 2))).status, 2)
        << "the expiry in place needs its snapshot";
    EXPECT_NE(read_file(dir / "db/rfendlow.log").find("Auf dem Dateisystem von "), std::string::npos);
}

// Each write of the record that fails (a full disk): before the commit
// the night goes back, the commit's own write included; after it the night
// stands.  Either way the next run ends the night as an uninterrupted one.
TEST_F(RunRecord, AWriteOfTheRecordThatFailsLeavesTheNightWholeOrAsBefore)
{
    // The night's records without their stamps, which are the time of each run.
    const auto keys = [](const Records& records) {
        std::vector<std::string> found;
        for (const auto& [key, value] : records)
            found.push_back(key + " " + std::string(value_text(value)));
        return found;
    };
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 50);
    const std::string night = outfile_of(600, "\r\n", 10000);
    const auto before = keys(read_database(dir / "db/fendlow.gdb"));
    const std::string database = read_file(dir / "db/fendlow.gdb");
    ASSERT_EQ(fendlow().status, 0);
    const std::string threaded = read_file(dir / "outfile.txt");
    const auto complete = keys(read_database(dir / "db/fendlow.gdb"));
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        fs::remove_all(dir / "db");
        fs::create_directory(dir / "db");
        write_file(dir / "db/fendlow.gdb", database);
        for (const char* name : {"outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        dir.write_outfile(night);
        const ProgramResult failed = fendlow(shim_env({"FENDLOW_FAIL_AT=write:db/fendlow.run.tmp:" +
                                                       std::to_string(n) + ":28"}));
        const auto now = keys(read_database(dir / "db/fendlow.gdb"));
        if (failed.status != 0) {
            EXPECT_EQ(failed.status, 2);
            const bool as_before = now == before && read_file(dir / "outfile.txt") == night;
            const bool whole = now == complete &&
                               (read_file(dir / "outfile.txt") == threaded || file_exists(dir / "outfile.txt.tmp"));
            EXPECT_TRUE(as_before || whole) << log_text(fendlow_program);
            if (as_before) {
                EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap")) << "the snapshot went back";
                EXPECT_FALSE(file_exists(dir / "db/fendlow.run")) << read_file(dir / "db/fendlow.run");
            }
        }
        EXPECT_EQ(fendlow().status, 0) << log_text(fendlow_program);
        EXPECT_EQ(keys(read_database(dir / "db/fendlow.gdb")), complete);
        EXPECT_FALSE(record_unsettled(dir / "db"));
        if (failed.status != 0 && now == before) {
            EXPECT_EQ(read_file(dir / "outfile.txt"), threaded);
        }
    }
}

}  // namespace
}  // namespace fendlow::test
