// SPDX-License-Identifier: GPL-3.0-or-later
// The library opens a database and locks it afterwards.  A rebuild that
// renames its new database over the name in between must not leave the
// program writing the old, unlinked file: the shim does that rename right
// after the open, and the program's work has to land in the new database.
#include <gtest/gtest.h>

#include <set>

#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

std::set<std::string> keys_of(const std::map<std::string, std::string>& records)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : records)
        keys.insert(key);
    return keys;
}

struct RaceCase {
    const char* name;
    const Program* program;
    std::vector<std::string> options;  // behind its night's words
    std::set<std::string> keys;  // of the database under the name afterwards
};

void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockRace : public NightWithParam<RaceCase> {};

TEST_P(LockRace, WorksOnTheDatabaseUnderTheName)
{
    const RaceCase& c = GetParam();
    write_file(dir / "outfile.txt", "#A1@B\nGde.x\nInight@x\n:t\n");
    write_database(dir / "db/fendlow.gdb", {{version_record_key, version_value(id_db_version)}, {"old@X", make_value(never_expires - 1, "A0@B")}});
    write_database(dir / "db/rebuilt.gdb", {{version_record_key, version_value(id_db_version)}, {"new@X", make_value(never_expires - 1, "A2@B")}});

    const ProgramResult result =
        run_night(*c.program, c.options, fault_env("replace:db/fendlow.gdb:db/rebuilt.gdb"));

    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(file_exists(dir / "db/rebuilt.gdb")) << "the rename took place";
    EXPECT_EQ(keys_of(read_database(dir / "db/fendlow.gdb")), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LockRace,
    testing::Values(RaceCase{"Linker", &fendlow_program, {}, {version_record_key, "new@X", "night@X"}},
                    RaceCase{"Rebuild", &reorgfendlow_program, {"-r"}, {version_record_key, last_reorg_record_key, "new@X"}},
                    RaceCase{"InPlace", &reorgfendlow_program, {}, {version_record_key, last_reorg_record_key, "new@X"}}),
    [](const testing::TestParamInfo<RaceCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fendlow::test
