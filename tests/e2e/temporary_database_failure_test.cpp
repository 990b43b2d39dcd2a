// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary database of a rebuild or a conversion fails while it is
// written, cannot take the database's name, or its run is killed in the
// middle: the database stays byte for byte as it was.  A failed write
// leaves no temporary database; a failed rename leaves the complete new
// one beside the old; a killed run leaves the unfinished one, which the
// next run replaces.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/records.h"
#include "morlune_support.h"
#include "reorgfendlow_fixture.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

enum class Left { nothing, complete, unfinished };  // under fendlow.gdx

// The whole log of a failed run: head, caption, report, end stamp.
std::string reorganiser_log(const std::string& report)
{
    return log_head() + report + log_end;
}

std::string converter_log(const std::string& report)
{
    return morlune_log("db/", id_log_caption + report);
}

// A program's night that writes a temporary database.
struct Mode {
    const Program& program;
    std::vector<std::string> options;
    bool old_layout;  // of the database it is given
    std::string (*failed_log)(const std::string& report);
};

const Mode rebuild{reorgfendlow_program, {"-r"}, false, reorganiser_log};
const Mode conversion{morlune_program, {}, true, converter_log};

struct TemporaryCase {
    const char* label;
    const Mode& mode;
    std::string fault;
    int status;           // -1: killed; the converter keeps 0 after a failed conversion
    std::string message;  // the log's report after the database's caption; none for a kill
    Left left;
};

void PrintTo(const TemporaryCase& c, std::ostream* os)
{
    *os << c.label;
}

const std::string write_failure = "Fehler beim Schreiben der tempor\x84ren Datenbank, Abbruch\n";
const std::string rename_failure =
    "\nFehler beim Umbenennen der tempor\x84ren Datenbank\nvon db/fendlow.gdx nach db/fendlow.gdb, Abbruch\n";

// The new database grows to some 160 KB (rebuild) or 320 KB (conversion);
// the write fault and the kill strike after 64 KB, in the middle of the copy.
const TemporaryCase cases[] = {
    {"RebuildWriteFails", rebuild, "write:db/fendlow.gdx:65536", 2, write_failure, Left::nothing},
    {"RebuildRenameFails", rebuild, "rename:db/fendlow.gdb", 2, rename_failure, Left::complete},
    {"RebuildKilled", rebuild, "kill:db/fendlow.gdx:65536", -1, "", Left::unfinished},
    {"ConversionWriteFails", conversion, "write:db/fendlow.gdx:65536", 0, write_failure, Left::nothing},
    {"ConversionRenameFails", conversion, "rename:db/fendlow.gdb", 0, rename_failure, Left::complete},
    {"ConversionKilled", conversion, "kill:db/fendlow.gdx:65536", -1, "", Left::unfinished},
};

// 3000 records, every other one expired; of the older layout for the
// converter.  Returns the records the database holds afterwards.
Records write_records(const std::string& path, bool old_layout)
{
    Records records, converted{{version_record_key, version_value(id_db_version)}};
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "m" + std::to_string(i) + "@X", id = "A" + std::to_string(i) + "@B";
        if (old_layout) {
            records[old_key(key)] = "780000000#" + id;
            converted[key] = make_value(780000000, id);
        } else {
            records[key] = make_value(i % 2 == 0 ? 1 : never_expires - 1, id);
            if (i % 2 != 0)
                converted[key] = records[key];
        }
    }
    if (old_layout) {
        write_old_database(path, "-1#100", records);
    } else {
        records[version_record_key] = version_value(id_db_version);
        write_database(path, records);
    }
    return converted;
}

class TemporaryDatabaseFailure : public NightWithParam<TemporaryCase> {
protected:
    ProgramResult run(const std::vector<std::string>& env = {})
    {
        return run_night(GetParam().mode.program, GetParam().mode.options, env);
    }
    std::string log() const { return log_text(GetParam().mode.program); }
};

TEST_P(TemporaryDatabaseFailure, LeavesTheDatabaseAsItWas)
{
    const TemporaryCase& c = GetParam();
    const Records after = write_records(dir / "db/fendlow.gdb", c.mode.old_layout);
    const std::string before = read_file(dir / "db/fendlow.gdb");

    EXPECT_EQ(run(fault_env(c.fault)).status, c.status);
    if (c.left == Left::unfinished)
        EXPECT_EQ(log().find("Endzeit"), std::string::npos) << log();
    else
        EXPECT_EQ(log(), c.mode.failed_log(c.message));
    EXPECT_TRUE(read_file(dir / "db/fendlow.gdb") == before) << "the database changed";
    switch (c.left) {
    case Left::nothing:
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
        break;
    case Left::complete: {
        Records fresh = read_database(dir / "db/fendlow.gdx");
        fresh.erase(last_reorg_record_key);  // the day of the rebuild
        EXPECT_EQ(fresh, after);
        break;
    }
    case Left::unfinished:
        EXPECT_TRUE(file_exists(dir / "db/fendlow.gdx"));
        EXPECT_LT(fs::file_size(dir / "db/fendlow.gdx"), 2 * 65536u);
        break;
    }

    // Once the cause is gone, the next run does the work.
    EXPECT_EQ(run().status, 0) << log();
    Records records = read_database(dir / "db/fendlow.gdb");
    records.erase(last_reorg_record_key);
    EXPECT_EQ(records, after);
    EXPECT_FALSE(file_exists(dir / "db/fendlow.gdx"));
}

INSTANTIATE_TEST_SUITE_P(Table, TemporaryDatabaseFailure, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<TemporaryCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace fendlow::test
