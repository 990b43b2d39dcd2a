// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/database_states.h"
#include "db/run_record.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/records.h"
#include "support/test_support.h"

namespace fendlow::linker {
namespace {

using test::TempDir;

// Checks db_open on a missing, a matching and several unsuitable files. Each test works in a
// directory of its own with a locked run record, and the run log goes to a temporary file that
// logged() reads back. refusal() turns the RunAbort of db_open into that log text; where a file
// existed before, the tests read it again to see that the refusal left it alone.
RunRecord locked(const TempDir& dir)
{
    RunRecord record;
    record.lock(dir.path() + "/", "test");
    return record;
}

// Collects what db_open writes into the run log.
class DbOpen : public testing::Test {
protected:
    void SetUp() override { run_log = std::tmpfile(); }
    void TearDown() override
    {
        std::fclose(run_log);
        run_log = nullptr;
    }
    // Reads from the start up to the end, which leaves the position where further log output is
    // appended.
    std::string logged()
    {
        std::fflush(run_log);
        std::rewind(run_log);
        std::string text;
        int c;
        while ((c = std::fgetc(run_log)) != EOF)
            text.push_back(static_cast<char>(c));
        return text;
    }
    // db_open that reports a refusal as the log text.
    std::string refusal(const std::string& path, std::string_view version)
    {
        try {
            LinkerDatabase opened = db_open(path, version, 100, record);
        } catch (const RunAbort& abort) {
            EXPECT_EQ(abort.status, 2);
            return logged();
        }
        // Reached only when db_open did not throw; the database is gone again by then, as its
        // scope has ended.
        return "opened";
    }
    // Has to stand before record, whose initializer uses the path of this directory.
    TempDir dir;
    RunRecord record = locked(dir);
};

TEST_F(DbOpen, CreatesAMissingDatabaseWithItsVersionRecord)
{
    const std::string path = dir / "fendlow.gdb";
    {
        // The inner scope ends the writer before read_database opens the same file.
        LinkerDatabase opened = db_open(path, id_db_version, 10, record);
        EXPECT_TRUE(opened.change.is_open());
        // A request for 10 buffers is raised to 30, while the 100 further down stay as they are.
        EXPECT_EQ(opened.buffers, 30);
    }
    const auto records = test::read_database(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::hex_bytes(records.at("DB_Version")), "ff ff ff ff 31 35 30");
    EXPECT_EQ(logged(), "");

    LinkerDatabase again = db_open(path, id_db_version, 100, record);  // and opens it the next time
    EXPECT_TRUE(again.change.is_open());
    EXPECT_EQ(again.buffers, 100);
}

TEST_F(DbOpen, RefusesAnotherVersion)
{
    const std::string wrong = "!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n";
    const std::string path = dir / "db";
    // The version is looked up under the 10-byte key without a 0 byte and expected behind 4 stamp
    // bytes. The stamp is not compared: zeros open as well as ff bytes, and a 0 byte behind 150 is
    // accepted. That literal is split because "\0150" would be read as the octal escape \015 and a
    // 0.
    const struct {
        const char* name;
        std::map<std::string, std::string> records;
        const char* expected;
    } cases[] = {
        {"crc database", {{"DB_Version", version_value(crc_db_version)}}, wrong.c_str()},
        {"older layout", {{std::string("DB_Version\0", 11), "-1#100"}}, wrong.c_str()},
        {"no version record", {{"abc@X", make_value(1, "A1@X")}}, wrong.c_str()},
        {"short value", {{"DB_Version", "150"}}, wrong.c_str()},
        {"longer text", {{"DB_Version", version_value("1500")}}, wrong.c_str()},
        {"trailing 0 byte", {{"DB_Version", std::string("\0\0\0\0" "150\0", 8)}}, "opened"},
    };
    for (const auto& c : cases) {
        test::write_database(path, c.records);
        std::rewind(run_log);
        // Only the beginning is compared, so log text behind the expected lines does not matter.
        EXPECT_EQ(refusal(path, id_db_version).substr(0, std::string(c.expected).size()), c.expected) << c.name;
        EXPECT_EQ(test::read_database(path), c.records) << c.name << ": the file is left as it was";
        // A new stream for each case, or the messages of one refusal would show up in the next.
        std::fclose(run_log);
        run_log = std::tmpfile();
    }
}

TEST_F(DbOpen, RefusesAFileThatIsNoDatabase)
{
    const std::string path = dir / "fendlow.gdb";
    // These 20 bytes are fewer than a GDBM header, hence the end of file as the reason below.
    test::write_file(path, "this is no database\n");
    // The literal is split behind \x94 because the f that follows would count as another hex
    // digit.
    EXPECT_EQ(refusal(path, id_db_version),
              "Die Datenbank " + path + " kann nicht ge\x94" "ffnet werden\nGrund: Unexpected end of file\n");
    EXPECT_EQ(test::read_file(path), "this is no database\n");
}

TEST_F(DbOpen, ReportsADatabaseThatCannotBeCreated)
{
    EXPECT_EQ(refusal(dir / "no-such-dir/fendlow.gdb", id_db_version),
              "Die Datenbank " + dir / "no-such-dir/fendlow.gdb" + " kann nicht ge\x94" "ffnet werden\n"
              "Grund: No such file or directory\n");
}

}  // namespace
}  // namespace fendlow::linker
