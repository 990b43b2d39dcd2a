// SPDX-License-Identifier: GPL-3.0-or-later
// Every state a file under a database's name can be in, made in the test,
// through all three programs: each answers with its message and its exit
// status, and a file that a program refuses is left byte for byte as it
// was.  A state without a row fails here until every program answers it.
#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "damage_support.h"
#include "db/db_state.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// One message, new@X, filed under A1@B, with CRLF line ends. The tests write it before each run
// and later compare it byte for byte, so both the input and the expected result come from this one
// string.
const std::string outfile = "#A1@B\r\nGde.x\r\nInew@x\r\n:t\r\n";

// What a program does with the file.
struct Answer {
    // The converter's status is 0 in every row, refused or not, so for it only the message and the
    // untouched file tell a refusal from a success.
    int status;
    // Searched for as a substring, so it may stop short where the rest of the line varies or does
    // not matter.
    std::string message;  // a line of the log (without the run's own head)
    // False asserts nothing: the file may change but need not.
    bool untouched;       // the file, or its absence, is as it was
};

// One state, the way to make it, and the expected answers. The rows fill this by position, so the
// order linker, reorganiser, converter matters: all three have the same type, and the compiler
// would not notice a swap.
struct StateRow {
    DbState state;
    // Makes the state at path; what it returns holds the database open
    // while the programs run.
    std::function<std::optional<GdbmFile>(const std::string& path)> make;
    Answer linker, reorganiser, converter;
};

const std::string open_refused = "Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\nGrund: ";
const std::string wrong_version = "!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n";
const std::string reorg_version = "Falsche Datenbankversion, Abbruch\n";
const std::string open_failed = "Fehler beim \x99" "ffnen von db/fendlow.gdb: ";
// A snapshot that no run record names is nobody's that the programs know.
const std::string foreign_snapshot =
    "/db/fendlow.gdb.snap, die kein Lauf angelegt hat: bitte pr\x81" "fen und entfernen, Abbruch\n";

// For states that lie in the file alone and need no handle kept open during the run.
std::optional<GdbmFile> none()
{
    return std::nullopt;
}

std::optional<GdbmFile> with_records(const std::string& path, const std::map<std::string, std::string>& records)
{
    write_database(path, records);
    return none();
}

const StateRow rows[] = {
    {DbState::snapshot_left,
     [](const std::string& path) {
         // The order matters: the snapshot has to be copied while the database is still healthy,
         // and only then is the database overwritten. The state must come out as snapshot_left,
         // although the file on its own would be unreadable.
         write_healthy_database(path, id_db_version, 300);
         fs::copy_file(path, path + ".snap");
         write_file(path, std::string(3000, '\xa5'));  // what a killed run left half-written
         return none();
     },
     {2, foreign_snapshot, true},
     {2, foreign_snapshot, true},
     {0, foreign_snapshot, true}},
    {DbState::in_use,
     [](const std::string& path) {
         // The writer handle is returned, not closed, because the state lasts only as long as the
         // handle is open.
         write_healthy_database(path, id_db_version, 300);
         return std::optional<GdbmFile>(GdbmFile::open(path, GDBM_WRITER));
     },
     {2, "Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n", true},
     {2, open_failed + "Can't be writer\n", true},
     {0, open_failed + "Can't be writer\n", true}},
    {DbState::missing, [](const std::string&) { return none(); },
     {0, "DB-Puffer: 100\n", false},
     {2, open_failed + "File open error: No such file or directory\n", true},
     {0, open_failed + "File open error: No such file or directory\n", true}},
    {DbState::no_bytes,
     [](const std::string& path) {
         write_file(path, "");
         return none();
     },
     {0, "Die Datenbank db/fendlow.gdb war leer (0 Bytes) und wird neu angelegt\n", false},
     {0, "Die Datenbank db/fendlow.gdb war leer (0 Bytes) und wird neu angelegt\n", false},
     {0, open_failed + "Empty database\n", true}},
    {DbState::no_record, [](const std::string& path) { return with_records(path, {}); },
     {0, "Die Datenbank db/fendlow.gdb enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n", false},
     {0, "Die Datenbank db/fendlow.gdb enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n", false},
     {0, "Defekte Datenbank, Abbruch\n", true}},
    {DbState::needs_recovery,
     [](const std::string& path) {
         // The version record and 300 others make the 301 rescued entries that the linker and the
         // reorganiser must report.
         write_healthy_database(path, id_db_version, 300);
         with_zero_block(path);
         return none();
     },
     {0, "Die Datenbank db/fendlow.gdb war besch\x84" "digt und wurde wiederhergestellt: 301 Eintr\x84ge gerettet", false},
     {0, "Die Datenbank db/fendlow.gdb war besch\x84" "digt und wurde wiederhergestellt: 301 Eintr\x84ge gerettet", false},
     {0, "Die Datenbank db/fendlow.gdb ist besch\x84" "digt und muss erst wiederhergestellt werden", true}},
    {DbState::unreadable,
     [](const std::string& path) {
         write_file(path, std::string(5000, '\xa5'));
         return none();
     },
     {2, open_refused, true},
     {2, open_failed, true},
     {0, open_failed, true}},
    {DbState::older_layout,
     [](const std::string& path) {
         // The explicit length 5 keeps the NUL as part of the key; built from the bare literal,
         // the key would end after the four characters of m1@X. The file holds two records, the
         // count in the converter's message. Here alone may the converter change the file; with
         // "-1#102" in the next row it must refuse.
         return with_records(path, {{std::string(old_version_key), "-1#100"}, {std::string("m1@X\0", 5), "5#A1@B"}});
     },
     {2, wrong_version, true},
     {2, reorg_version, true},
     {0, "       2 Eintr\x84ge erfolgreich konvertiert\n", false}},
    {DbState::older_unknown,
     [](const std::string& path) { return with_records(path, {{std::string(old_version_key), "-1#102"}}); },
     {2, wrong_version, true},
     {2, reorg_version, true},
     {0, "Falsche Datenbank, Abbruch\n", true}},
    {DbState::no_version, [](const std::string& path) { return with_records(path, {{"abc@X", make_value(1, "A1@X")}}); },
     {2, wrong_version, true},
     {2, reorg_version, true},
     {0, "Defekte Datenbank, Abbruch\n", true}},
    {DbState::earlier_version,
     [](const std::string& path) {
         // One below 150, the version that a newly made ID database carries.
         write_healthy_database(path, "149", 5);
         return none();
     },
     {2, wrong_version, true},
     {2, reorg_version, true},
     {0, "\x8eltere, unbekannte Datenbankversion, Abbruch\n", true}},
    {DbState::same_version,
     [](const std::string& path) {
         write_healthy_database(path, id_db_version, 5);
         return none();
     },
     {0, "DB-Puffer: 100\n", false},
     {0, "Eintr\x84ge erhalten\n", false},
     {0, "Datenbank bereits konvertiert, Abbruch\n", true}},
    {DbState::later_version,
     [](const std::string& path) {
         write_healthy_database(path, crc_db_version, 5);  // the CRC database under the ID database's name
         return none();
     },
     {2, wrong_version, true},
     {2, reorg_version, true},
     {0, "Neue, unbekannte Datenbankversion, Abbruch\n", true}},
};

// A program's answer in a row.
Answer StateRow::*answer_of(const Program& program)
{
    const std::string name = program.name;
    return name == fendlow_program.name        ? &StateRow::linker
           : name == reorgfendlow_program.name ? &StateRow::reorganiser
                                               : &StateRow::converter;
}

bool is_linker(const Program& program)
{
    return std::string(program.name) == fendlow_program.name;
}

// An absent file gives nullopt and a file of no bytes gives an empty string, so creating an empty
// file where none was counts as a change.
std::optional<std::string> contents(const std::string& path)
{
    if (!file_exists(path))
        return std::nullopt;
    return read_file(path);
}

TEST(DatabaseStates, EveryStateHasItsRow)
{
    for (const DbState state : all_db_states) {
        // EXPECT rather than ASSERT below, so one run names every state that lacks a row.
        const bool found = std::any_of(std::begin(rows), std::end(rows),
                                       [&](const StateRow& row) { return row.state == state; });
        EXPECT_TRUE(found) << state_name(state) << " has no row: how do the three programs answer it?";
    }
}

TEST(DatabaseStates, EveryProgramAnswersEveryState)
{
    for (const StateRow& row : rows) {
        for (const Program& program : programs) {
            SCOPED_TRACE(std::string(state_name(row.state)) + " / " + program.name);
            NightDir dir;
            dir.write_outfile(outfile);
            const std::string path = dir.db("fendlow.gdb");
            std::optional<GdbmFile> holder = row.make(path);
            ASSERT_EQ(state_name(classify(path, id_db_version).state), std::string(state_name(row.state)));
            const auto before = contents(path);
            const auto snapshot_before = contents(path + ".snap");

            const ProgramResult result = dir.run_night(program);
            holder.reset();

            const Answer& answer = row.*answer_of(program);
            const std::string log = dir.log(program);
            EXPECT_EQ(result.status, answer.status) << log;
            EXPECT_NE(log.find(answer.message), std::string::npos) << log;
            if (answer.untouched) {
                EXPECT_TRUE(contents(path) == before) << "the file was changed";
            }
            if (answer.status != 0 || answer.untouched) {
                EXPECT_EQ(read_file(dir / "outfile.txt"), outfile);
            }
            EXPECT_TRUE(contents(path + ".snap") == snapshot_before) << "a snapshot no record names was touched";
            EXPECT_FALSE(file_exists(path + ".tmp"));
            EXPECT_FALSE(record_unsettled(dir / "db"));
            EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
        }
    }
}

// fendlow.gdb and skellan.gdb swapped: no program takes either for the
// other, and both files stay as they were.
TEST(DatabaseStates, SwappedDatabasesAreRefusedAndLeftAlone)
{
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        NightDir dir;
        dir.write_outfile(outfile);
        write_healthy_database(dir / "db/fendlow.gdb", crc_db_version, 5);
        write_healthy_database(dir / "db/skellan.gdb", id_db_version, 5);
        const std::string id_before = read_file(dir / "db/fendlow.gdb");
        const std::string crc_before = read_file(dir / "db/skellan.gdb");

        const ProgramResult result = dir.run_night(program, is_linker(program) ? std::vector<std::string>{"-f"}
                                                                                 : std::vector<std::string>{});

        const std::string log = dir.log(program);
        const bool converter = answer_of(program) == &StateRow::converter;
        EXPECT_EQ(result.status, converter ? 0 : 2) << log;
        if (converter) {
            EXPECT_NE(log.find("Neue, unbekannte Datenbankversion, Abbruch\n"), std::string::npos) << log;
            EXPECT_NE(log.find("\x8eltere, unbekannte Datenbankversion, Abbruch\n"), std::string::npos) << log;
        }
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), id_before);
        EXPECT_EQ(read_file(dir / "db/skellan.gdb"), crc_before);
        EXPECT_EQ(read_file(dir / "outfile.txt"), outfile);
    }
}

}  // namespace
}  // namespace fendlow::test
