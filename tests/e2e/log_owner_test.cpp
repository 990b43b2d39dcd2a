// SPDX-License-Identifier: GPL-3.0-or-later
// A run log that a program makes belongs to the owner and group of the
// databases beside it, as a database that a run makes anew does: root's
// run by hand in the nightly service's directory leaves a log that the
// service's next night can write.  A log that is there keeps its owner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// Owner and group of no one on the machine, which root may give a file.
constexpr uid_t service_user = 54321;
constexpr gid_t service_group = 54322;

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

class LogOwner : public Night {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
        dir.write_outfile("#A1@GW1\r\nGde.test\r\nIone.1@x.example\r\n:a\r\n");
        ASSERT_EQ(run_night(fendlow_program).status, 0);
        for (const char* file : {"fendlow.gdb", "fendlow.log"})
            ASSERT_EQ(::chown(dir.db(file).c_str(), service_user, service_group), 0);
    }
};

TEST_F(LogOwner, ALogMadeByRootIsTheDatabasesOwners)
{
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        std::filesystem::remove(dir.db(program.log));
        dir.write_outfile("#A2@GW1\r\nGde.test\r\nItwo.2@x.example\r\n:b\r\n");
        const ProgramResult result = run_night(program);
        EXPECT_EQ(result.status, 0) << read_file(dir.db(program.log));
        const struct stat log = status_of(dir.db(program.log));
        EXPECT_EQ(log.st_uid, service_user);
        EXPECT_EQ(log.st_gid, service_group);
        EXPECT_EQ(log.st_mode & 0200, 0200u);  // the owner writes it
        EXPECT_EQ(status_of(dir.db("fendlow.gdb")).st_uid, service_user);
    }
}

TEST_F(LogOwner, ALogThatIsThereKeepsItsOwner)
{
    ASSERT_EQ(::chown(dir.db("fendlow.log").c_str(), 0, 0), 0);
    ASSERT_EQ(run_night(fendlow_program).status, 0);
    const struct stat log = status_of(dir.db("fendlow.log"));
    EXPECT_EQ(log.st_uid, 0u);
    EXPECT_EQ(log.st_gid, 0u);
}

}  // namespace
}  // namespace fendlow::test
