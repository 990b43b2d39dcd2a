// SPDX-License-Identifier: GPL-3.0-or-later
// What an unfinished run leaves beside a database is settled by the next
// run of any of the three programs, one log line each, before it does
// anything else: an unfinished copy of a snapshot, an unfinished new
// database and the unfinished copy of a recovery that was cut short are
// removed.  What lies
// beside a database that another program holds belongs to that program's
// run and is left alone.
#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/gdbm_file.h"
#include "db/records.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    std::vector<std::string> extra;
    const char* log;
};

const Program programs[] = {
    {"fendlow", {"-i", "."}, "db/fendlow.log"},
    {"reorgfendlow", {}, "db/rfendlow.log"},
    {"morlune", {}, "db/morlune.log"},
};

struct Leftover {
    const char* file;  // beside db/fendlow.gdb
    const char* line;
    bool after_snapshot = false;  // left by the run that left a snapshot too
};

const Leftover leftovers[] = {
    {"db/fendlow.gdb.snap.tmp",
     "\nDer letzte Lauf wurde unterbrochen: die unvollst\x84ndige Sicherungskopie db/fendlow.gdb.snap.tmp wurde "
     "gel\x94scht\n"},
    {"db/fendlow.gdb.tmp",
     "\nDer letzte Lauf wurde unterbrochen: die unvollst\x84ndige neue Datenbank db/fendlow.gdb.tmp wurde gel\x94scht\n"},
    {"db/fendlow.gdb.Ab3dE9",
     "\nDer letzte Lauf wurde unterbrochen: die unvollst\x84ndige Kopie einer Wiederherstellung db/fendlow.gdb.Ab3dE9 "
     "wurde gel\x94scht\n",
     true},
};

ProgramResult run(const Program& program, const TempDir& dir)
{
    std::vector<std::string> args{program.name, "-d", "db"};
    args.insert(args.end(), program.extra.begin(), program.extra.end());
    return run_program(program_path(program.name), args, dir.path());
}

TEST(DatabaseLeftovers, AreRemovedByTheNextRunOfEveryProgram)
{
    for (const Program& program : programs) {
        for (const Leftover& leftover : leftovers) {
            SCOPED_TRACE(std::string(program.name) + " / " + leftover.file);
            TempDir dir;
            fs::create_directory(dir / "db");
            write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));
            write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 10);
            if (leftover.after_snapshot)
                fs::copy_file(dir / "db/fendlow.gdb", dir / "db/fendlow.gdb.snap");
            write_file(dir / leftover.file, "half");
            EXPECT_EQ(run(program, dir).status, 0);
            const std::string log = read_file(dir / program.log);
            EXPECT_NE(log.find(leftover.line), std::string::npos) << log;
            EXPECT_FALSE(file_exists(dir / leftover.file));
        }
    }
}

// A file named like the copy of a recovery, without a run cut short in the
// middle of one, may be the sysop's.
TEST(DatabaseLeftovers, AFileNamedLikeARecoveryCopyStays)
{
    TempDir dir;
    fs::create_directory(dir / "db");
    write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 10);
    write_file(dir / "db/fendlow.gdb.sunday", "the sysop's copy");
    EXPECT_EQ(run(programs[1], dir).status, 0);
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb.sunday"), "the sysop's copy");
}

TEST(DatabaseLeftovers, BesideADatabaseInUseAreLeftAlone)
{
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        TempDir dir;
        fs::create_directory(dir / "db");
        write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));
        write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 10);
        for (const char* name : {"db/fendlow.gdb.snap", "db/fendlow.gdb.snap.tmp"})
            write_file(dir / name, "another run's");
        GdbmFile holder = GdbmFile::open(dir / "db/fendlow.gdb", GDBM_WRITER);
        ASSERT_TRUE(holder.is_open());
        run(program, dir);
        for (const char* name : {"db/fendlow.gdb.snap", "db/fendlow.gdb.snap.tmp"})
            EXPECT_EQ(read_file(dir / name), "another run's") << name;
        EXPECT_EQ(read_file(dir / "outfile.txt"), outfile_of(3, "\r\n"));
    }
}

}  // namespace
}  // namespace fendlow::test
