// SPDX-License-Identifier: GPL-3.0-or-later
// A database that is damaged, or held by another writer, is refused by all
// three programs with their message, and left exactly as it was.
#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/gdbm_file.h"
#include "db/records.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Each program with the message it logs for each way of refusing a
// database.
struct Program {
    const char* name;
    std::vector<std::string> extra;
    const char* log;
    int status;  // the converter reports a failed conversion in its log only
    const char* garbage;
    const char* truncated;  // cut in the middle, the file may still open; its records cannot be read
    const char* held;       // by another writer
};

const Program programs[] = {
    {"fendlow", {"-i", "."}, "db/fendlow.log", 2,
     "Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\n",
     "Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\n",
     "Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n"},
    {"reorgfendlow", {}, "db/rfendlow.log", 2,
     "Fehler beim \x99" "ffnen von db/fendlow.gdb: ",
     "Fehler beim \x99" "ffnen von db/fendlow.gdb: ",
     "Fehler beim \x99" "ffnen von db/fendlow.gdb: Can't be writer\n"},
    {"morlune", {}, "db/morlune.log", 0,
     "Fehler beim \x99" "ffnen von db/fendlow.gdb: ",
     "Defekte Datenbank, Abbruch\n",
     "Fehler beim \x99" "ffnen von db/fendlow.gdb: Can't be writer\n"},
};

// A current database of a thousand records.
std::string healthy_database(const TempDir& dir)
{
    std::map<std::string, std::string> records{{"DB_Version", version_value("150")}};
    for (int i = 0; i < 1000; ++i)
        records["m" + std::to_string(i) + "@X"] = make_value(never_expires - 1, "A" + std::to_string(i) + "@B");
    write_database(dir / "db/fendlow.gdb", records);
    return read_file(dir / "db/fendlow.gdb");
}

void expect_refused(const TempDir& dir, const Program& program, const std::string& message,
                    const std::vector<std::string>& env = {})
{
    write_file(dir / "outfile.txt", "#A1@B\nGde.x\nIm@x\n:t\n");
    std::vector<std::string> args{program.name, "-d", "db"};
    args.insert(args.end(), program.extra.begin(), program.extra.end());
    const ProgramResult result = run_program(program_path(program.name), args, dir.path(), env);
    EXPECT_EQ(result.status, program.status) << program.name;
    EXPECT_NE(read_file(dir / program.log).find(message), std::string::npos)
        << program.name << ":\n" << read_file(dir / program.log);
    EXPECT_EQ(read_file(dir / "outfile.txt"), "#A1@B\nGde.x\nIm@x\n:t\n") << program.name;
}

TEST(DamagedDatabase, GarbageIsRefusedAndLeftAlone)
{
    for (const auto& program : programs) {
        TempDir dir;
        fs::create_directory(dir / "db");
        const std::string garbage(5000, '\xa5');
        write_file(dir / "db/fendlow.gdb", garbage);
        expect_refused(dir, program, program.garbage);
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), garbage) << program.name;
    }
}

TEST(DamagedDatabase, TruncatedIsRefusedAndLeftAlone)
{
    for (const auto& program : programs) {
        TempDir dir;
        fs::create_directory(dir / "db");
        const std::string whole = healthy_database(dir);
        const std::string truncated = whole.substr(0, whole.size() / 2);
        write_file(dir / "db/fendlow.gdb", truncated);
        expect_refused(dir, program, program.truncated);
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), truncated) << program.name;
    }
}

TEST(DamagedDatabase, HeldByAnotherWriter)
{
    for (const auto& program : programs) {
        TempDir dir;
        fs::create_directory(dir / "db");
        const std::string whole = healthy_database(dir);
        GdbmFile holder = GdbmFile::open(dir / "db/fendlow.gdb", GDBM_WRITER);
        ASSERT_TRUE(holder.is_open());
        expect_refused(dir, program, program.held);
        holder.close();
        EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), whole) << program.name;
    }
}

}  // namespace
}  // namespace fendlow::test
