// SPDX-License-Identifier: GPL-3.0-or-later
// A database that a program replaces by a new file (the reorganiser's
// rebuild, the converter, a creation beside an empty file or one without a
// record) keeps the old file's owner, group and mode, so that maintenance
// run as root leaves the nightly batch's user its databases; and a database
// that cannot be opened is reported with the system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "db/records.h"
#include "morlune_support.h"
#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// An owner and group that no process of the test has.
constexpr uid_t other_uid = 4711;
constexpr gid_t other_gid = 4712;
// The user a test runs a program as, to be refused what root is not.
constexpr uid_t nobody = 65534;

struct ReplaceCase {
    const char* name;
    std::function<void(const std::string& path)> prepare;  // the database db/fendlow.gdb
    std::vector<std::string> args;                         // the program and its words, run in the directory
};

// The program's name first in args, its path in the result.
std::vector<std::string> command(std::vector<std::string> args)
{
    args.front() = program_path(args.front());
    return args;
}

class ReplacedDatabase : public NightWithParam<ReplaceCase> {};

TEST_P(ReplacedDatabase, KeepsOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another owner needs root";
    const ReplaceCase& c = GetParam();
    const std::string path = dir / "db/fendlow.gdb";
    c.prepare(path);
    write_file(dir / "outfile.txt", outfile_of(3));
    ASSERT_EQ(::chown(path.c_str(), other_uid, other_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    const std::vector<std::string> args = command(c.args);
    const ProgramResult result = run_program(args.front(), args, dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the database was not replaced";
    EXPECT_EQ(after.st_uid, other_uid);
    EXPECT_EQ(after.st_gid, other_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReplacedDatabase,
    testing::Values(
        ReplaceCase{"Rebuild", [](const std::string& path) { write_healthy_database(path, id_db_version, 50); },
                    {"reorgfendlow", "-d", "db", "-r"}},
        ReplaceCase{"Conversion", [](const std::string& path) { write_old_database(path, "-1#100", {}); },
                    {"morlune", "-d", "db"}},
        ReplaceCase{"LinkerBesideAnEmptyFile", [](const std::string& path) { write_file(path, ""); },
                    {"fendlow", "-d", "db", "-i", "."}},
        ReplaceCase{"LinkerBesideADatabaseWithoutRecord", [](const std::string& path) { write_database(path, {}); },
                    {"fendlow", "-d", "db", "-i", "."}},
        ReplaceCase{"ReorganiserBesideAnEmptyFile", [](const std::string& path) { write_file(path, ""); },
                    {"reorgfendlow", "-d", "db"}}),
    [](const testing::TestParamInfo<ReplaceCase>& param) { return param.param.name; });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
    const char* log;
    int status;  // the converter goes on to the next database and ends with 0
};

class UnreadableDatabase : public NightWithParam<RefusedCase> {};

// A database of mode 0000, run as a user who is not root: the reason is the
// system's, not only the library's "File open error".
TEST_P(UnreadableDatabase, ReportsTheSystemsReason)
{
    const RefusedCase& c = GetParam();
    std::vector<std::string> args = command(c.args);
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "root opens any file, and there is no setpriv to run the program as nobody";
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    const std::string path = dir / "db/fendlow.gdb";
    write_healthy_database(path, id_db_version, 5);
    write_file(dir / "outfile.txt", outfile_of(3));
    if (::geteuid() == 0) {
        for (const std::string& name : {std::string(), std::string("/db"), std::string("/db/fendlow.gdb"),
                                        std::string("/outfile.txt")}) {
            ASSERT_EQ(::chown((dir.path() + name).c_str(), nobody, nobody), 0);
        }
    }
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);

    const ProgramResult result = run_program(args.front(), args, dir.path());
    EXPECT_EQ(result.status, c.status) << result.err;
    const std::string log = read_file(dir / (std::string("db/") + c.log));
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UnreadableDatabase,
    testing::Values(RefusedCase{"Linker",
                                {"fendlow", "-d", "db", "-i", "."},
                                "Die Datenbank db/fendlow.gdb kann nicht ge\x94" "ffnet werden\n"
                                "Grund: File open error: Permission denied\n",
                                "fendlow.log", 2},
                    RefusedCase{"Reorganiser",
                                {"reorgfendlow", "-d", "db"},
                                "Fehler beim \x99" "ffnen von db/fendlow.gdb: File open error: Permission denied\n",
                                "rfendlow.log", 2},
                    RefusedCase{"Converter",
                                {"morlune", "-d", "db"},
                                "Fehler beim \x99" "ffnen von db/fendlow.gdb: File open error: Permission denied\n",
                                "morlune.log", 0}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

}  // namespace
}  // namespace fendlow::test
