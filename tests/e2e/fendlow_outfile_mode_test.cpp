// SPDX-License-Identifier: GPL-3.0-or-later
// The new outfile keeps the original's permission bits, and its owner and
// group where the process may give them; where it may not, one warning
// line in the log, and the run goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

struct stat status_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status;
}

TEST(OutfileMode, PermissionBitsOfTheOriginal)
{
    const mode_t old_umask = ::umask(022);
    for (mode_t mode : {0600, 0640, 0644, 0660, 0666, 0604}) {
        SCOPED_TRACE(mode);
        NightDir dir;
        write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));
        ASSERT_EQ(::chmod((dir / "outfile.txt").c_str(), mode), 0);
        EXPECT_EQ(dir.run_night(fendlow_program, {"-k"}).status, 0);
        EXPECT_EQ(status_of(dir / "outfile.txt").st_mode & 07777, mode);
    }
    ::umask(old_umask);
}

TEST(OutfileMode, OwnerAndGroupOfTheGateway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    NightDir dir;
    write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));
    ASSERT_EQ(::chown((dir / "outfile.txt").c_str(), 4321, 4322), 0);
    EXPECT_EQ(dir.run_night(fendlow_program).status, 0);
    EXPECT_EQ(status_of(dir / "outfile.txt").st_uid, 4321u);
    EXPECT_EQ(status_of(dir / "outfile.txt").st_gid, 4322u);
}

TEST(OutfileMode, OwnerThatCannotBeGivenIsOneWarning)
{
    NightDir dir;
    write_file(dir / "outfile.txt", outfile_of(3, "\r\n"));
    ASSERT_EQ(::chmod((dir / "outfile.txt").c_str(), 0640), 0);
    // Owned by someone else, as far as the run can tell; giving it away fails.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    ASSERT_EQ(::chown((dir / "outfile.txt").c_str(), 4321, 4322), 0);
    const auto result = dir.run_night(fendlow_program, {}, fault_env("chown:outfile.txt.tmp"));
    EXPECT_EQ(result.status, 0);
    const std::string log = dir.log_text(fendlow_program);
    // Given once the new outfile is complete, before the figures.
    EXPECT_NE(log.find("\nWarnung: Rechte, Besitzer und Gruppe von ./outfile.txt lassen sich nicht auf "
                       "./outfile.txt.tmp \x81" "bertragen: Operation not permitted\n\n       3 Mitteilungen und\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(status_of(dir / "outfile.txt").st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), outfile_of(3, "\r\n"));
    EXPECT_EQ(read_file(dir / "outfile.txt"), outfile_of(3, "\r\n"));
}

}  // namespace
}  // namespace fendlow::test
