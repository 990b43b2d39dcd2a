// SPDX-License-Identifier: GPL-3.0-or-later
// A database with a second name (a hard link, the sibling gateway reading
// its own name of the file) is changed in place: every name sees the night
// once it is complete and the file as it was when it is not, also when the
// copy of the snapshot back into the file is itself cut short.  Only a
// rebuild replaces the file, and says that the other names keep the old
// one.  The record holds any byte of a name, and a database's identity
// outlives the number of its device.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>

#include "damage_support.h"
#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// The night's records without their stamps, which are the time of each run.
std::vector<std::string> keys_of(const Records& records)
{
    std::vector<std::string> found;
    for (const auto& [key, value] : records)
        found.push_back(hex_bytes(key) + " " + std::string(value_text(value)));
    return found;
}

class DatabaseLinks : public Night {
protected:
    const std::vector<std::string> databases{"fendlow.gdb", "skellan.gdb"};
    const std::string night = outfile_of(600, "\r\n", 10000);

    DatabaseLinks()
    {
        dir.write_outfile(night);
        write_healthy_database(dir.db("fendlow.gdb"), id_db_version, 3000);
        write_healthy_database(dir.db("skellan.gdb"), crc_db_version, 3000);
        fs::create_directory(dir / "peer");
        for (const std::string& name : databases)
            fs::create_hard_link(dir.db(name), dir / ("peer/" + name));
        for (const std::string& name : databases)
            old_bytes[name] = read_file(dir.db(name));
    }
    ProgramResult fendlow(const std::vector<std::string>& env = {}, const std::vector<std::string>& extra = {"-f"})
    {
        return run_night(fendlow_program, extra, env);
    }
    std::string log() const { return Night::log(fendlow_program); }

    // Each database's two names are still one file, and it holds bytes.
    void expect_one_file(const std::string& name, const std::string& bytes)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::hard_link_count(dir.db(name)), 2u);
        EXPECT_TRUE(fs::equivalent(dir.db(name), dir / ("peer/" + name)));
        EXPECT_EQ(read_file(dir / ("peer/" + name)) == bytes, true) << "the other name";
        EXPECT_FALSE(file_exists(dir.db(name + ".snap")));
    }
    void expect_old_bytes()
    {
        for (const std::string& name : databases)
            expect_one_file(name, old_bytes.at(name));
        EXPECT_FALSE(record_unsettled(dir / "db"));
    }

    // The run's last sign of life and its last writes lie a minute back.
    void time_passes()
    {
        for (const std::string& name : {std::string("fendlow.run"), databases[0], databases[1]}) {
            struct stat status;
            ASSERT_EQ(::stat(dir.db(name).c_str(), &status), 0);
            const timespec back{status.st_mtim.tv_sec - 60, status.st_mtim.tv_nsec};
            const timespec times[2] = {back, back};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.db(name).c_str(), times, 0), 0);
        }
    }

    std::map<std::string, std::string> old_bytes;
};

// The uninterrupted night, for comparison: its records under both names.
std::map<std::string, std::vector<std::string>> uninterrupted_night()
{
    NightDir plain;
    plain.write_outfile(outfile_of(600, "\r\n", 10000));
    write_healthy_database(plain.db("fendlow.gdb"), id_db_version, 3000);
    write_healthy_database(plain.db("skellan.gdb"), crc_db_version, 3000);
    EXPECT_EQ(plain.run_night(fendlow_program, {"-f"}).status, 0);
    return {{"fendlow.gdb", keys_of(read_database(plain.db("fendlow.gdb")))},
            {"skellan.gdb", keys_of(read_database(plain.db("skellan.gdb")))}};
}

TEST_F(DatabaseLinks, EveryNameSeesACompleteNight)
{
    ASSERT_EQ(fendlow().status, 0) << log();
    EXPECT_EQ(log().find("harte Links"), std::string::npos) << log();
    const auto expected = uninterrupted_night();
    for (const std::string& name : databases) {
        expect_one_file(name, read_file(dir.db(name)));
        EXPECT_EQ(keys_of(read_database(dir / ("peer/" + name))), expected.at(name)) << name;
    }
}

// However the night ends short of its commit, and however the way back is
// itself cut short, the other name ends with the old bytes exactly, and
// the night after threads as an uninterrupted one.  The converter stands
// for a run that settles and then leaves the databases alone.
TEST_F(DatabaseLinks, EveryNameKeepsTheOldBytesOfANightThatDidNotComplete)
{
    struct Step {
        const Program* program;
        std::vector<std::string> env;
        int status;
        bool then_time_passes = false;  // the next run comes after the lease of this one
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool killed_in_copy;  // a step is killed in the copy back
    };
    const std::size_t half = old_bytes.at("fendlow.gdb").size() / 2;
    const std::string signalled = "FENDLOW_SIGNAL_AFTER=gdbm_store:100:15", killed = "FENDLOW_SIGNAL_AFTER=gdbm_store:200",
                      killed_in_copy = "FENDLOW_FAULT=kill:db/fendlow.gdb:" + std::to_string(half);
    const Case cases[] = {
        {"signalled: the run's own way back", {{&fendlow_program, shim_env({signalled}), 2}}, false},
        {"killed: settled by the next run",
         {{&fendlow_program, shim_env({killed}), -1}, {&morlune_program, {}, 0}},
         false},
        {"the run's own way back killed in its copy",
         {{&fendlow_program, shim_env({signalled, killed_in_copy}), -1}, {&morlune_program, {}, 0}},
         true},
        {"the settling killed in its copy",
         {{&fendlow_program, shim_env({killed}), -1, true},
          {&morlune_program, shim_env({killed_in_copy}), -1},
          {&morlune_program, {}, 0}},
         true},
    };
    const auto expected = uninterrupted_night();
    const std::string& old = old_bytes.at("fendlow.gdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : databases)
            write_file(dir.db(name), old_bytes.at(name));  // into the same file: both names
        bool cut_in_copy = false;
        for (const Step& step : c.steps) {
            const std::vector<std::string> extra =
                step.program == &fendlow_program ? std::vector<std::string>{"-f"} : std::vector<std::string>{};
            const ProgramResult result = run_night(*step.program, extra, step.env);
            ASSERT_EQ(result.status, step.status) << Night::log(*step.program);
            // Cut short in the copy back: the snapshot whole, the file half
            // way back.
            const std::string now = read_file(dir.db("fendlow.gdb"));
            if (result.status == -1 && file_exists(dir.db("fendlow.gdb.snap")) &&
                read_file(dir.db("fendlow.gdb.snap")) == old && now != old && now.compare(0, half, old, 0, half) == 0)
                cut_in_copy = true;
            if (step.then_time_passes)
                time_passes();
        }
        EXPECT_EQ(cut_in_copy, c.killed_in_copy);
        expect_old_bytes();
        if (file_exists(dir.db(morlune_program.log))) {
            EXPECT_EQ(Night::log(morlune_program).find("bitte"), std::string::npos) << Night::log(morlune_program);
        }

        for (const char* name : {"outfile.fdl", "outfile.txt.tmp"})
            fs::remove(dir / name);
        dir.write_outfile(night);
        ASSERT_EQ(fendlow().status, 0) << log();
        for (const std::string& name : databases) {
            expect_one_file(name, read_file(dir.db(name)));
            EXPECT_EQ(keys_of(read_database(dir / ("peer/" + name))), expected.at(name)) << name;
        }
    }
}

// A settling cut short in its copy back announced that copy for that
// database alone: a repair of the other database that the sysop made
// after the kill is still the sysop's for the run after it.
TEST_F(DatabaseLinks, ARepairBeforeASettlingCutShortIsKept)
{
    ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"})).status, -1);
    time_passes();
    const Records repaired = write_healthy_database(dir / "repaired.gdb", crc_db_version, 10);
    write_file(dir.db("skellan.gdb"), read_file(dir / "repaired.gdb"));  // into the same file
    const std::string half = std::to_string(old_bytes.at("fendlow.gdb").size() / 2);
    ASSERT_EQ(run_night(morlune_program, {}, shim_env({"FENDLOW_FAULT=kill:db/fendlow.gdb:" + half})).status, -1);
    ASSERT_TRUE(file_exists(dir.db("fendlow.gdb.snap")));
    ASSERT_NE(read_file(dir.db("fendlow.gdb")), old_bytes.at("fendlow.gdb")) << "cut short in the copy";

    EXPECT_EQ(run_night(morlune_program).status, 2) << Night::log(morlune_program);
    const std::string text = Night::log(morlune_program);
    EXPECT_NE(text.find("die Sicherungskopie " + dir.db("fendlow.gdb.snap") + " ist wieder"), std::string::npos)
        << text;
    EXPECT_NE(text.find("aber die Datenbank wurde seitdem ge\x84ndert: " + dir.db("skellan.gdb")), std::string::npos)
        << text;
    expect_one_file("fendlow.gdb", old_bytes.at("fendlow.gdb"));
    EXPECT_EQ(read_database(dir / "peer/skellan.gdb"), repaired);
}

// A recovery that rebuilt the file also leaves the other name with the
// damaged one, and says so.
TEST_F(DatabaseLinks, ARecoveredDatabaseSaysThatTheOtherNamesKeepTheOldFile)
{
    const std::string damaged = with_zero_block(dir.db("fendlow.gdb"));  // written into the same file
    ASSERT_EQ(fendlow().status, 0) << log();
    EXPECT_NE(log().find(" war besch\x84" "digt und wurde wiederhergestellt: "), std::string::npos) << log();
    EXPECT_NE(log().find("Die Datenbank db/fendlow.gdb ist jetzt eine neue Datei; ihre weiteren Namen (harte Links: "
                         "1) behalten die alte Datei\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(read_file(dir / "peer/fendlow.gdb"), damaged);
    expect_one_file("skellan.gdb", read_file(dir.db("skellan.gdb")));
}

// The rebuild replaces the file: the other name keeps the old one, and the
// log says so; the expiry in place keeps one file.
TEST_F(DatabaseLinks, ARebuildSaysThatTheOtherNamesKeepTheOldFile)
{
    ASSERT_EQ(run_night(reorgfendlow_program).status, 0) << Night::log(reorgfendlow_program);
    for (const std::string& name : databases)
        expect_one_file(name, read_file(dir.db(name)));
    EXPECT_EQ(Night::log(reorgfendlow_program).find("harte Links"), std::string::npos);

    for (const std::string& name : databases)
        old_bytes[name] = read_file(dir.db(name));
    ASSERT_EQ(run_night(reorgfendlow_program, {"-r"}).status, 0) << Night::log(reorgfendlow_program);
    const std::string text = Night::log(reorgfendlow_program);
    for (const std::string& name : databases) {
        SCOPED_TRACE(name);
        EXPECT_NE(text.find("Die Datenbank db/" + name + " ist jetzt eine neue Datei; ihre weiteren Namen (harte "
                            "Links: 1) behalten die alte Datei\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(read_file(dir / ("peer/" + name)), old_bytes.at(name));
        EXPECT_EQ(fs::hard_link_count(dir.db(name)), 1u);
    }
}

// A record is lines; a name with a line feed (or a backslash) in it still
// reads back whole, through a killed night and the run that settles it.
TEST(RecordNames, ANameWithALineFeedReadsBackThroughAKilledNight)
{
    TempDir top;
    const std::string db_dir = "da\nta\\n", out_dir = "out\nbox";
    for (const std::string& name : {db_dir, out_dir})
        fs::create_directory(top / name);
    write_healthy_database(top / (db_dir + "/fendlow.gdb"), id_db_version, 3000);
    write_file(top / (out_dir + "/outfile.txt"), outfile_of(600, "\r\n", 10000));
    const std::vector<std::string> args{"fendlow", "-d", db_dir, "-i", out_dir};

    ASSERT_EQ(run_program(program_path("fendlow"), args, top.path(), shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"}))
                  .status,
              -1);
    ASSERT_TRUE(file_exists(top / (db_dir + "/fendlow.gdb.snap")));
    const ProgramResult settled = run_program(program_path("fendlow"), args, top.path());
    const std::string log = read_file(top / (db_dir + "/fendlow.log"));
    EXPECT_EQ(settled.status, 0) << log;
    EXPECT_NE(log.find("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie "), std::string::npos) << log;
    EXPECT_FALSE(file_exists(top / (db_dir + "/fendlow.gdb.snap")));
    EXPECT_FALSE(record_unsettled(top / db_dir));

    NightDir plain;
    write_healthy_database(plain.db("fendlow.gdb"), id_db_version, 3000);
    plain.write_outfile(outfile_of(600, "\r\n", 10000));
    ASSERT_EQ(plain.run_night(fendlow_program).status, 0);
    EXPECT_EQ(read_file(top / (out_dir + "/outfile.txt")), read_file(plain.outfile()));
    EXPECT_EQ(keys_of(read_database(top / (db_dir + "/fendlow.gdb"))), keys_of(read_database(plain.db("fendlow.gdb"))));
}

// Every identity line of the record with another device number, as after
// a reboot that numbered the devices anew; the record's time of last
// change kept.
void renumber_devices(const std::string& record, int identities)
{
    struct stat status;
    ASSERT_EQ(::stat(record.c_str(), &status), 0);
    std::istringstream lines(read_file(record));
    std::string line, text;
    int renumbered = 0;
    while (std::getline(lines, line)) {
        for (const char* word : {"before ", "snapshot ", "snapshot-of-damaged ", "after-commit "}) {
            if (line.rfind(word, 0) != 0)
                continue;
            const std::size_t at = std::string(word).size(), end = line.find(' ', at);
            line = word + std::to_string(std::stoull(line.substr(at, end - at)) + 77) + line.substr(end);
            ++renumbered;
        }
        text += line + "\n";
    }
    ASSERT_EQ(renumbered, identities) << text;
    write_file(record, text);
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), times, 0), 0);
}

// What stays of a file when its device is numbered anew: its birth time,
// or its file system's id.
bool identity_outlives_the_device(const std::string& path)
{
    struct statx status;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) == 0 && (status.stx_mask & STATX_BTIME) != 0)
        return true;
    struct statfs system;
    int halves[2] = {};
    if (::statfs(path.c_str(), &system) == 0)
        std::memcpy(halves, &system.f_fsid, sizeof halves);
    return halves[0] != 0 || halves[1] != 0;
}

TEST_F(DatabaseLinks, ARenumberedDeviceSettlesWithoutAPerson)
{
    if (!identity_outlives_the_device(dir.db("fendlow.gdb")))
        GTEST_SKIP() << "this file system keeps no birth time and has no id of its own";
    for (const std::string& name : databases)
        fs::remove(dir / ("peer/" + name));  // one name each: the snapshot is renamed back
    ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_store:200"})).status, -1);
    ASSERT_TRUE(file_exists(dir.db("fendlow.gdb.snap")));
    renumber_devices(dir.db("fendlow.run"), 4);  // before and snapshot of each database

    ASSERT_EQ(fendlow().status, 0) << log();
    EXPECT_NE(log().find("\nDer letzte Lauf wurde unterbrochen: die Sicherungskopie "), std::string::npos) << log();
    EXPECT_EQ(log().find("Abbruch"), std::string::npos) << log();
    const auto expected = uninterrupted_night();
    for (const std::string& name : databases)
        EXPECT_EQ(keys_of(read_database(dir.db(name))), expected.at(name)) << name;
    EXPECT_FALSE(record_unsettled(dir / "db"));

    // What a gateway appended to the backup after that night's commit is
    // threaded first, after a reboot as before it.
    const std::string late = outfile_of(40, "\r\n", 2000);
    std::ofstream(dir / "outfile.fdl", std::ios::binary | std::ios::app) << late;
    renumber_devices(dir.db("fendlow.run"), 1);
    dir.write_outfile(outfile_of(20, "\r\n", 3000));
    ASSERT_EQ(fendlow().status, 0) << log();
    EXPECT_NE(log().find(std::to_string(late.size()) + " Bytes, die nach dem Abschluss des letzten Laufs an "),
              std::string::npos)
        << log();
    EXPECT_EQ(read_file(dir.outfile()).substr(0, late.size()), late);
}

}  // namespace
}  // namespace fendlow::test
