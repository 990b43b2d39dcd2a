// SPDX-License-Identifier: GPL-3.0-or-later
// A scan that the library breaks off with an error is a failure, never the
// end of the database: the rebuild, the in-place expiry and the conversion
// stop with a message naming the database and the library's reason, and
// leave the database byte for byte and no temporary database behind.
#include <gtest/gtest.h>

#include "damage_support.h"
#include "db/records.h"
#include "morlune_support.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

struct ScanCase {
    const char* name;
    const Program* program;
    std::vector<std::string> options;  // behind its night's words
    bool old_layout;
    int status;  // the converter keeps 0 after a failed conversion
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailedScan : public NightWithParam<ScanCase> {};

// Every other record has expired, so that an expiry that took the failure
// for the end would still have deleted some.
void write_records(const std::string& path, bool old_layout)
{
    std::map<std::string, std::string> records;
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "m" + std::to_string(i) + "@X", id = "A" + std::to_string(i) + "@B";
        if (old_layout)
            records[old_key(key)] = "780000000#" + id;
        else
            records[key] = make_value(i % 2 == 0 ? 1 : never_expires - 1, id);
    }
    if (old_layout) {
        write_old_database(path, "-1#100", records);
    } else {
        records[version_record_key] = version_value(id_db_version);
        write_database(path, records);
    }
}

TEST_P(FailedScan, StopsAndLeavesTheDatabaseAlone)
{
    const ScanCase& c = GetParam();
    write_records(dir / "db/fendlow.gdb", c.old_layout);
    const std::string damaged = with_damaged_bucket(dir / "db/fendlow.gdb", 500);

    const ProgramResult result = run_night(*c.program, c.options);

    EXPECT_EQ(result.status, c.status);
    const std::string log = Night::log(*c.program);
    EXPECT_NE(log.find("Fehler beim Lesen von db/fendlow.gdb: "), std::string::npos) << log;
    EXPECT_EQ(log.find("erfolgreich"), std::string::npos) << log;
    EXPECT_EQ(read_file(dir / "db/fendlow.gdb"), damaged);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedScan,
    testing::Values(ScanCase{"Rebuild", &reorgfendlow_program, {"-r"}, false, 2},
                    ScanCase{"InPlace", &reorgfendlow_program, {}, false, 2},
                    ScanCase{"Conversion", &morlune_program, {}, true, 0}),
    [](const testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fendlow::test
