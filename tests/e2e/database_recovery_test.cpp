// SPDX-License-Identifier: GPL-3.0-or-later
// A database that the library reports as needing recovery is recovered by
// the linker and the reorganiser (the damaged file kept beside it) and the
// run goes on; the converter refuses it.  A recovery that fails stops the
// run with the file as it was.  A file of no bytes is made anew.
#include <gtest/gtest.h>

#include <filesystem>

#include "damage_support.h"
#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

const Program& linker = fendlow_program;
const Program& reorganiser = reorgfendlow_program;
const Program& converter = morlune_program;

const std::string outfile = "#A1@B\nGde.x\nInew@x\n:t\n";
const std::string recovered_line =
    "Die Datenbank db/fendlow.gdb war besch\x84" "digt und wurde wiederhergestellt: 301 Eintr\x84ge gerettet, "
    "0 verloren, 0 Buckets unlesbar, die besch\x84" "digte Datei bleibt bis zum Ende des Laufs unter ";

class Recovery : public Night {
protected:
    Recovery() { dir.write_outfile(outfile); }
    // The version record and 300 records that never expire.
    Records write_healthy() { return write_healthy_database(dir.db("fendlow.gdb"), id_db_version, 300); }
    ProgramResult run(const Program& program, const std::vector<std::string>& env = {})
    {
        return run_night(program, {}, env);
    }
    bool logged(const Program& program, const std::string& text) { return log(program).find(text) != std::string::npos; }
    // No copy of the library's recovery (fendlow.gdb.XXXXXX) is left.
    bool recovery_copies_gone()
    {
        for (const auto& entry : fs::directory_iterator(dir / "db")) {
            const std::string name = entry.path().filename();
            if (name.size() == std::string("fendlow.gdb.XXXXXX").size() && name.rfind("fendlow.gdb.", 0) == 0 &&
                name != "fendlow.gdb.snap")
                return false;
        }
        return true;
    }
};

TEST_F(Recovery, LinkerAndReorganiserRecoverAndGoOn)
{
    for (const Program* program : {&linker, &reorganiser}) {
        dir.empty_db();
        dir.write_outfile(outfile);
        auto expected = write_healthy();
        const std::string damaged = with_zero_block(dir / "db/fendlow.gdb");

        const ProgramResult result = run(*program);

        EXPECT_EQ(result.status, 0) << program->name;
        EXPECT_TRUE(logged(*program, recovered_line)) << program->name << ":\n" << log(*program);
        EXPECT_TRUE(logged(*program, "/db/fendlow.gdb.snap erhalten\n")) << program->name;
        EXPECT_FALSE(logged(*program, "Speichermangel")) << program->name;
        // The damaged file is kept by the snapshot until the run is complete,
        // and then it goes: no copy of it piles up.
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.~1~")) << program->name;
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap")) << program->name;
        for (const auto& entry : fs::directory_iterator(dir / "db")) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name == "fendlow.gdb" || name == "fendlow.log" || name == "rfendlow.log" ||
                        name == "fendlow.run")
                << program->name << ": only the database, the log and the night's record, not " << name;
        }
        EXPECT_FALSE(record_unsettled(dir / "db")) << program->name;
        (void)damaged;
        auto records = read_database(dir / "db/fendlow.gdb");
        if (program == &linker) {
            ASSERT_EQ(records.count("new@X"), 1u);
            EXPECT_EQ(value_text(records.at("new@X")), "A1@B");
            records.erase("new@X");
        } else {
            ASSERT_EQ(records.count(last_reorg_record_key), 1u);
            records.erase(last_reorg_record_key);
        }
        EXPECT_EQ(records, expected) << program->name << ": every record recovered";
    }
}

// A recovery that cannot read back every record loses them from the
// database: the run goes on, but does not end as a complete one.
TEST_F(Recovery, RecoveryThatLosesRecordsEndsWithStatus2)
{
    for (const Program* program : {&linker, &reorganiser}) {
        dir.empty_db();
        dir.write_outfile(outfile);
        write_healthy();
        with_damaged_bucket(dir / "db/fendlow.gdb", 1);
        with_zero_block(dir / "db/fendlow.gdb");

        const ProgramResult result = run(*program);

        EXPECT_TRUE(logged(*program, "war besch\x84" "digt und wurde wiederhergestellt"))
            << program->name << ":\n" << log(*program);
        EXPECT_FALSE(logged(*program, " 0 verloren, 0 Buckets unlesbar")) << program->name << ":\n" << log(*program);
        if (logged(*program, " 0 verloren, ") && !logged(*program, " verloren und eine unbekannte Zahl in "))
            ADD_FAILURE() << "records of unreadable buckets counted as none:\n" << log(*program);
        EXPECT_EQ(result.status, 2) << program->name << ":\n" << log(*program);
        if (program == &linker) {
            EXPECT_TRUE(logged(linker, "Bei der Wiederherstellung einer Datenbank sind Eintr\x84ge verloren gegangen, "
                                       "das Backup ./outfile.fdl bleibt erhalten\n"))
                << log(linker);
            EXPECT_EQ(read_file(dir / "outfile.fdl"), outfile);
        }
    }
}

TEST_F(Recovery, ConverterRefusesAndNamesTheRecovery)
{
    write_healthy();
    const std::string damaged = with_zero_block(dir / "db/fendlow.gdb");

    EXPECT_EQ(run(converter).status, 0);  // a failed conversion keeps status 0
    EXPECT_TRUE(logged(converter, "Die Datenbank db/fendlow.gdb ist besch\x84" "digt und muss erst wiederhergestellt "
                                  "werden (das tun fendlow und reorgfendlow), Abbruch\n"))
        << log(converter);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), damaged);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.~1~"));
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
}

TEST_F(Recovery, FailedRecoveryStopsWithTheFileAsItWas)
{
    for (const Program* program : {&linker, &reorganiser}) {
        dir.empty_db();
        dir.write_outfile(outfile);
        auto expected = write_healthy();
        const std::string damaged = with_zero_block(dir / "db/fendlow.gdb");

        // Nothing can take the database's name: neither the recovered file
        // nor, on the way back, the snapshot.
        const ProgramResult result = run(*program, fault_env("rename:db/fendlow.gdb"));

        EXPECT_EQ(result.status, 2) << program->name;
        EXPECT_TRUE(logged(*program, "Die Datenbank db/fendlow.gdb ist besch\x84" "digt und konnte nicht "
                                     "wiederhergestellt werden: "))
            << program->name << ":\n" << log(*program);
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), damaged) << program->name;
        EXPECT_EQ(read_file(dir / "outfile.txt"), outfile) << program->name;
        EXPECT_TRUE(recovery_copies_gone()) << program->name;

        // The next run puts the snapshot back from the record and recovers.
        EXPECT_EQ(run(*program).status, 0) << program->name << ":\n" << log(*program);
        EXPECT_TRUE(logged(*program, "Der letzte Lauf wurde unterbrochen: die Sicherungskopie ")) << log(*program);
        auto records = read_database(dir / "db/fendlow.gdb");
        for (const auto& [key, value] : expected)
            EXPECT_EQ(records[key], value) << program->name << ": " << key;
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
        EXPECT_FALSE(record_unsettled(dir / "db"));
    }
}

// The recovered file reaches the disk before the run goes on: when its
// sync fails, the run stops with the reason, and the damaged file goes
// back under the name; the next run recovers it.
TEST_F(Recovery, ARecoveredFileThatCannotBeSyncedStopsWithTheFileAsItWas)
{
    for (const Program* program : {&linker, &reorganiser}) {
        dir.empty_db();
        dir.write_outfile(outfile);
        const auto expected = write_healthy();
        const std::string damaged = with_zero_block(dir / "db/fendlow.gdb");

        // The first fsync of the file under the database's name is the
        // recovered file's.
        const ProgramResult result = run(*program, shim_env({"FENDLOW_FAIL_AT=fsync:db/fendlow.gdb:1:5"}));

        EXPECT_EQ(result.status, 2) << program->name;
        EXPECT_TRUE(logged(*program, "Die Datenbank db/fendlow.gdb ist besch\x84" "digt und konnte nicht "
                                     "wiederhergestellt werden: Error synchronizing file: Input/output error, "
                                     "Abbruch\n"))
            << program->name << ":\n" << log(*program);
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), damaged) << program->name;
        EXPECT_EQ(read_file(dir / "outfile.txt"), outfile) << program->name;
        EXPECT_TRUE(recovery_copies_gone()) << program->name;
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap")) << program->name;

        EXPECT_EQ(run(*program).status, 0) << program->name << ":\n" << log(*program);
        EXPECT_TRUE(logged(*program, recovered_line)) << log(*program);
        auto records = read_database(dir / "db/fendlow.gdb");
        for (const auto& [key, value] : expected)
            EXPECT_EQ(records[key], value) << program->name << ": " << key;
        EXPECT_FALSE(record_unsettled(dir / "db"));
    }
}

// A read that fails once while the library recovers a database looks like
// a damaged bucket: the second recovery, from the file as it was, tells
// them apart, and nothing is lost for good.
TEST_F(Recovery, AReadThatFailsOnceDuringTheRecoveryLosesNothing)
{
    dir.empty_db();
    const auto expected = write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 25000);
    const std::string damaged = with_zero_block(dir / "db/fendlow.gdb");
    ASSERT_GT(damaged.size(), 2u * 1024 * 1024) << "read through read(), not the mapping";

    const ProgramResult result = run(linker, fault_env("readonce:db/fendlow.gdb:1048576"));
    EXPECT_EQ(result.status, 2) << log(linker);
    EXPECT_TRUE(logged(linker, "die zweite Wiederherstellung rettete ")) << log(linker);
    EXPECT_TRUE(logged(linker, ", also ist ein Lesefehler aufgetreten; die Datenbank bleibt, wie sie war, Abbruch\n"))
        << log(linker);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), damaged);
    EXPECT_EQ(read_file(dir / "outfile.txt"), outfile);

    EXPECT_EQ(run(linker).status, 0) << log(linker);
    auto records = read_database(dir / "db/fendlow.gdb");
    for (const auto& [key, value] : expected)
        ASSERT_EQ(records[key], value) << key;
}

TEST_F(Recovery, EmptyFileIsMadeAnew)
{
    for (const Program* program : {&linker, &reorganiser}) {
        write_file(dir / "db/fendlow.gdb", "");

        EXPECT_EQ(run(*program).status, 0) << program->name;

        EXPECT_TRUE(logged(*program, "Die Datenbank db/fendlow.gdb war leer (0 Bytes) und wird neu angelegt\n"))
            << program->name << ":\n" << log(*program);
        auto records = read_database(dir / "db/fendlow.gdb");
        EXPECT_EQ(hex_bytes(records[version_record_key]), "ff ff ff ff 31 35 30") << program->name;
        EXPECT_EQ(records.size(), 2u) << program->name << ": the version and new@X or DB_LastReorg";
    }
}

TEST_F(Recovery, DatabaseWithoutAnyRecordGetsItsVersionRecord)
{
    // A first run killed after the library wrote the header and before the
    // version record was stored: there is nothing to convert or to lose.
    write_database(dir / "db/fendlow.gdb", {});

    EXPECT_EQ(run(linker).status, 0);

    EXPECT_TRUE(logged(linker, "Die Datenbank db/fendlow.gdb enth\x84lt keinen Eintrag und erh\x84lt ihren "
                               "Versionseintrag\n"))
        << log(linker);
    auto records = read_database(dir / "db/fendlow.gdb");
    EXPECT_EQ(hex_bytes(records[version_record_key]), "ff ff ff ff 31 35 30");
    EXPECT_EQ(records.size(), 2u) << "the version and new@X";
}

}  // namespace
}  // namespace fendlow::test
