// SPDX-License-Identifier: GPL-3.0-or-later
// A gateway that opens the outfile by name for each message writes a new
// outfile whenever the night has moved the old one: before the move, while
// the run threads, after its commit, while a later run takes a killed night
// over.  As the same user as the linker and as a gateway of its own with a
// 0640 spool (the linker running as another user that may give files away,
// as the service does), every message the gateway wrote goes out exactly
// once, in its order, after the nights that follow; no night meets a file
// of ours it may not open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "outfile_ids.h"
#include "support/night.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t linker_user = 4320;  // the service's user and group ("news")
constexpr uid_t gateway_user = 4321;

// Messages #A<first>@BOX to #A<first + count - 1>@BOX.
std::string messages(int first, int count)
{
    return outfile_of(count, "\r\n", first);
}

enum class When { before_the_move, during_the_copy, after_the_commit, during_the_take_over };

struct Case {
    const char* name;
    When when;
    bool other_user;
};

class GatewayByName : public NightWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!GetParam().other_user)
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "a gateway and a linker of other users need root to set up";
        if (run_program("/usr/bin/setpriv", as_linker({"/bin/true"})).status != 0)
            GTEST_SKIP() << "setpriv cannot run a program as another user with CAP_CHOWN here";
        // The spool: the gateway's files, group-writable for the linker's
        // group; the databases the linker's.
        ASSERT_EQ(::chown(dir.path().c_str(), 0, linker_user), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
        ASSERT_EQ(::chown(dir.db("").c_str(), linker_user, linker_user), 0);
    }

    static std::vector<std::string> as_linker(const std::vector<std::string>& command)
    {
        std::vector<std::string> argv{"setpriv",
                                      "--reuid=" + std::to_string(linker_user),
                                      "--regid=" + std::to_string(linker_user),
                                      "--clear-groups",
                                      "--inh-caps=+chown",
                                      "--ambient-caps=+chown",
                                      "--"};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }
    std::string program() const { return GetParam().other_user ? "/usr/bin/setpriv" : FENDLOW_BIN; }
    std::vector<std::string> argv() const
    {
        const std::vector<std::string> night{FENDLOW_BIN, "-d", "db", "-i", ".", "-k"};
        return GetParam().other_user ? as_linker(night) : night;
    }
    ProgramResult fendlow(const std::vector<std::string>& env = {}) const
    {
        return run_program(program(), argv(), dir.path(), env);
    }
    std::string log() const { return log_text(fendlow_program); }
    std::string path(const std::string& name) const { return dir / name; }
    bool has(const std::string& name) const { return file_exists(dir / name); }

    // The gateway writes by name: it opens outfile.txt (made anew where there
    // is none, as its own with mode 0640), appends and closes.
    void gateway_writes(const std::string& bytes) const
    {
        const int fd = ::open(path("outfile.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (GetParam().other_user) {
            ASSERT_EQ(::fchown(fd, gateway_user, linker_user), 0);
        }
        ::close(fd);
        written += bytes;
    }

    // The traced call after which the marker holds the night's outfile with
    // the gateway's owner and mode (its fsync), as (call, n).
    std::pair<std::string, int> marker_given_away() const
    {
        TempDir probe;
        fs::create_directory(probe / "db");
        write_file(probe / "outfile.txt", read_file(path("outfile.txt")));
        fs::copy_file(path("db/fendlow.gdb"), probe / "db/fendlow.gdb");
        const std::string trace = probe / "trace";
        EXPECT_EQ(run_program(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-k"}, probe.path(),
                              shim_env({"FENDLOW_TRACE=" + trace}))
                      .status,
                  0);
        std::map<std::string, int> seen;
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            ++seen[name];
            if (line == "fsync ./outfile.txt.tmp")
                return {name, seen[name]};
        }
        ADD_FAILURE() << read_file(trace);
        return {"fsync", 1};
    }

    mutable std::string written;  // every byte the gateway wrote, in its order
};

TEST_P(GatewayByName, EveryMessageGoesOutOnce)
{
    const Case& c = GetParam();
    write_healthy_database(path("db/fendlow.gdb"), id_db_version, 10);  // its first msync is the commit's
    if (c.other_user) {
        ASSERT_EQ(::chown(path("db/fendlow.gdb").c_str(), linker_user, linker_user), 0);
    }
    gateway_writes(messages(0, 300));

    switch (c.when) {
    case When::before_the_move: {
        StartedProgram run(program(), argv(), dir.path(), stop_env("rename", 1));  // the record's first write
        ASSERT_TRUE(run.wait_stopped()) << run.finish().err;
        gateway_writes(messages(1000, 3));
        EXPECT_EQ(run.finish().status, 0) << log();
        break;
    }
    case When::during_the_copy: {
        StartedProgram run(program(), argv(), dir.path(), stop_env("gdbm_store", 100));
        ASSERT_TRUE(run.wait_stopped()) << run.finish().err;
        ASSERT_FALSE(has("outfile.txt"));
        gateway_writes(messages(1000, 3));
        EXPECT_EQ(run.finish().status, 0) << log();
        EXPECT_TRUE(has("outfile.txt"));
        break;
    }
    case When::after_the_commit: {
        // The snapshot's removal, the first step after the commit.
        StartedProgram run(program(), argv(), dir.path(), stop_env("unlink", 2));
        ASSERT_TRUE(run.wait_stopped()) << run.finish().err;
        ASSERT_FALSE(has("outfile.txt"));
        gateway_writes(messages(1000, 3));
        EXPECT_EQ(run.finish().status, 2) << log();
        EXPECT_TRUE(has("outfile.txt.tmp"));
        break;
    }
    case When::during_the_take_over: {
        // A night killed once its new outfile is complete and given away;
        // the gateway writes a new outfile; the next night takes the killed
        // one over and meets yet another.
        const auto [call, n] = marker_given_away();
        ASSERT_EQ(fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=" + call + ":" + std::to_string(n)})).status, -1);
        ASSERT_TRUE(has("outfile.txt.tmp"));
        gateway_writes(messages(1000, 3));
        StartedProgram run(program(), argv(), dir.path(), stop_env("gdbm_store", 100));
        ASSERT_TRUE(run.wait_stopped()) << run.finish().err;
        ASSERT_FALSE(has("outfile.txt"));
        gateway_writes(messages(2000, 3));
        EXPECT_EQ(run.finish().status, 0) << log();
        break;
    }
    }

    // The nights that follow: the gateway writes on, nobody picks the
    // outfile up in between.
    gateway_writes(messages(3000, 4));
    EXPECT_EQ(fendlow().status, 0) << log();
    const std::string out = read_file(path("outfile.txt"));
    EXPECT_EQ(ids_in(out), ids_in(written));
    for (const char* left : {"outfile.txt.tmp", "outfile.fdl.done", "outfile.fdl.rest"})
        EXPECT_FALSE(has(left)) << left;
    if (c.other_user) {
        struct stat outfile;
        ASSERT_EQ(::stat(path("outfile.txt").c_str(), &outfile), 0);
        EXPECT_EQ(outfile.st_uid, gateway_user);
        EXPECT_EQ(outfile.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(log().find("Permission denied"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GatewayByName,
    testing::Values(Case{"BeforeTheMove", When::before_the_move, false},
                    Case{"DuringTheCopy", When::during_the_copy, false},
                    Case{"AfterTheCommit", When::after_the_commit, false},
                    Case{"DuringTheTakeOver", When::during_the_take_over, false},
                    Case{"BeforeTheMoveAsAnotherUser", When::before_the_move, true},
                    Case{"DuringTheCopyAsAnotherUser", When::during_the_copy, true},
                    Case{"AfterTheCommitAsAnotherUser", When::after_the_commit, true},
                    Case{"DuringTheTakeOverAsAnotherUser", When::during_the_take_over, true}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace fendlow::test
