// SPDX-License-Identifier: GPL-3.0-or-later
// Failures that stop a run: logged, status 2, the end stamp still written,
// and no database changed that was not already handled.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/gdbm_file.h"
#include "reorgfendlow_fixture.h"

namespace fendlow::test {
namespace {

// Each test here sets up one obstacle, runs the program and then compares the log, the exit status
// and the databases with what stood there before. An obstacle in the ID database also keeps the
// CRC database from being handled, while one in the CRC database leaves the finished ID pass in
// place. This line takes the place of the figures when a version is refused.
const std::string wrong_version = "Falsche Datenbankversion, Abbruch\n";

class Failure : public ReorgRun {
protected:
    // An ID database and a CRC database, each with one expired record.
    void write_both(const std::string& id_version = "150", const std::string& crc_version = "151")
    {
        // Stamp 1 is a second after the start of 1970 and so expired under any limit used here. A
        // pass that wrongly runs therefore shows as a missing record.
        id_before = {{version_record_key, version_value(id_version)}, {"<old@A>", stamped(1)}};
        crc_before = {{version_record_key, version_value(crc_version)}, {crc_key_bytes(9), stamped(1)}};
        write_database(db("fendlow.gdb"), id_before);
        write_database(db("skellan.gdb"), crc_before);
    }

    // Filled by write_both and empty until then; a test that does not call it has nothing to
    // compare with here.
    Records id_before, crc_before;
};

TEST_F(Failure, WrongOrMissingVersionOfTheIdDatabaseTouchesNothing)
{
    // "151" is what the CRC database carries, and "15" is the beginning of the right "150", so
    // neither a mix-up of the two nor a comparison of the first characters only may pass.
    for (const std::string& version : {std::string("151"), std::string("#100"), std::string("15")}) {
        write_both(version);
        const auto result = run({"-d", "db", "-v"});
        EXPECT_EQ(result.status, 2);
        // The caption stays open: "Fertig!" is missing because the pass was broken off.
        EXPECT_EQ(result.out, reorg_banner_text + "\n\nDatenbank Fendlow :  ");
        EXPECT_EQ(log(), log_head() + wrong_version + log_end);
        EXPECT_EQ(read_database(db("fendlow.gdb")), id_before);
        EXPECT_EQ(read_database(db("skellan.gdb")), crc_before);
    }

    // Now without a version record, and as a rebuild. One record afterwards means that the expired
    // one stayed and that no DB_LastReorg was added.
    write_database(db("fendlow.gdb"), {{"<old@A>", stamped(1)}});
    EXPECT_EQ(run({"-d", "db", "-r"}).status, 2);
    EXPECT_EQ(log(), log_head() + wrong_version + log_end);
    EXPECT_EQ(read_database(db("fendlow.gdb")).size(), 1u);
    EXPECT_FALSE(file_exists(db("fendlow.gdx")));
}

TEST_F(Failure, WrongVersionOfTheCrcDatabaseAfterTheIdDatabaseWasHandled)
{
    for (const char* mode : {"-s", "-r"}) {
        // The CRC database gets the ID database's version. Both are written anew for each mode,
        // since the ID pass changes its database.
        write_both("150", "150");
        const auto result = run({"-d", "db", "-v", mode});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, reorg_banner_text + "\n\nDatenbank Fendlow :  \bFertig!\nDatenbank Skellan:  ");
        // The ID pass is complete and is not undone: its expired record is gone and its stamp is
        // written.
        const Records id_after{{version_record_key, version_value(id_db_version)}, {last_reorg_record_key, last_reorg_value(today())}};
        EXPECT_EQ(read_database(db("fendlow.gdb")), id_after);
        EXPECT_EQ(read_database(db("skellan.gdb")), crc_before);
        const std::string closing = std::string(mode) == "-r" ? "Reorganisation erfolgreich\n" : "";
        const std::string period = std::string(mode) == "-s" ? "Reorgzeitraum: jeden Tag\n" : "";
        // The figures (1, 1) are the version record and the expired one; the stamp is written
        // after counting.
        EXPECT_EQ(log(), log_head("db/", "14 und 14", period) + reorg_figures(1, 1) + closing + crc_caption +
                             wrong_version + log_end);
    }
}

TEST_F(Failure, MissingIdDatabase)
{
    // Valid and with an expired record, so that only the missing ID database can be why both
    // records are still there at the end.
    write_database(db("skellan.gdb"), {{version_record_key, version_value(crc_db_version)}, {crc_key_bytes(9), stamped(1)}});
    const auto result = run({"-d", "db"});
    EXPECT_EQ(result.status, 2);
    // The literal is split after \x99 because a hex escape takes in every hex digit that follows,
    // and the two f would become part of it.
    EXPECT_EQ(log(), log_head() + "Fehler beim \x99" "ffnen von db/fendlow.gdb: " + gdbm_strerror(GDBM_FILE_OPEN_ERROR) +
                         ": No such file or directory\n" + log_end);
    // The failed open must not leave an empty database behind.
    EXPECT_FALSE(file_exists(db("fendlow.gdb")));
    EXPECT_EQ(read_database(db("skellan.gdb")).size(), 2u);
}

TEST_F(Failure, DatabaseHeldByAnotherWriter)
{
    write_both();
    // Opening for writing takes gdbm's lock, which the program then meets in its own process. The
    // holder has to stay open until the run is over.
    const GdbmFile holder = GdbmFile::open(db("fendlow.gdb"), GDBM_WRITER);
    ASSERT_TRUE(holder.is_open());
    EXPECT_EQ(run({"-d", "db"}).status, 2);
    // Unlike the missing file, a held lock is reported with gdbm's text alone, with no system
    // reason after it.
    EXPECT_EQ(log(), log_head() + "Fehler beim \x99" "ffnen von db/fendlow.gdb: " + gdbm_strerror(GDBM_CANT_BE_WRITER) +
                         "\n" + log_end);
}

TEST_F(Failure, TemporaryDatabaseHeldByAnotherWriter)
{
    write_both();
    // An empty but valid database, so that the holder can open and lock it.
    write_database(db("fendlow.gdx"), {});
    const GdbmFile holder = GdbmFile::open(db("fendlow.gdx"), GDBM_WRITER);
    ASSERT_TRUE(holder.is_open());
    EXPECT_EQ(run({"-d", "db", "-r"}).status, 2);
    EXPECT_EQ(log(), log_head() + "Die tempor\x84re Datenbank kann nicht zum Schreiben erzeugt werden\n" + log_end);
    EXPECT_EQ(read_database(db("fendlow.gdb")), id_before);
    // The other writer's file is left where it is; a failed rebuild does not clear it away.
    EXPECT_TRUE(file_exists(db("fendlow.gdx")));
}

TEST_F(Failure, TemporaryDatabaseCannotBeCreated)
{
    write_both();
    // A directory of that name stops the creation even for root, whom file permissions would not
    // hold back.
    std::filesystem::create_directory(db("fendlow.gdx"));
    EXPECT_EQ(run({"-d", "db", "-r"}).status, 2);
    EXPECT_EQ(log(), log_head() + "Die tempor\x84re Datenbank kann nicht erzeugt werden\n" + log_end);
    EXPECT_EQ(read_database(db("fendlow.gdb")), id_before);
    EXPECT_TRUE(std::filesystem::is_directory(db("fendlow.gdx")));
}

TEST_F(Failure, DeletionListCannotBeCreated)
{
    write_both();
    const std::string missing = dir / "no-such-dir";
    // The first set names the missing directory in TMPDIR, the second in TEMP.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"TMPDIR=" + missing}, std::vector<std::string>{"TMPDIR=", "TEMP=" + missing}}) {
        const auto result = run({"-d", "db"}, env);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(log(), log_head() + "Kann temp. Datei nicht anlegen\n" + log_end);
        // The list is needed before the first deletion, so a failure to create it leaves the
        // database as it was.
        EXPECT_EQ(read_database(db("fendlow.gdb")), id_before);
    }
    // The deletion list goes where TMPDIR says, and is gone afterwards.
    std::filesystem::create_directory(dir / "tmp");
    // The failed runs left the expired record in place, so this run still has something to delete.
    EXPECT_EQ(run({"-d", "db"}, {"TMPDIR=" + (dir / "tmp")}).status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
    EXPECT_EQ(read_database(db("fendlow.gdb")).count("<old@A>"), 0u);
}

}  // namespace
}  // namespace fendlow::test
