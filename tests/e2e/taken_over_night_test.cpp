// SPDX-License-Identifier: GPL-3.0-or-later
// The nights with the most to settle on the outfile's side: the night
// before committed and kept its backup, a gateway that kept it open wrote
// on into it (the rest, outfile.fdl.rest), the next night copied that rest
// out, moved the next outfile aside and threaded both, and the gateway
// wrote yet another outfile by name; that night was killed before its
// commit (the next run takes it over), or it committed and its new outfile
// could not take the outfile's name (the next run sends it ahead of its
// own).  The run that meets this is killed after every traced step of its
// own, and fails at every sync, write and read of the outfile's side; the
// run after it leaves the outfile and the records of both databases of the
// uninterrupted run, byte for byte, with every message the gateway wrote
// once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "outfile_ids.h"
#include "support/night.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

// Messages #A<first>@BOX ..., every other one a reply to the message 100
// before it.
std::string messages(int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "#A" + std::to_string(i) + "@BOX\r\nGde.test\r\nIm" + std::to_string(i) + "@example.com\r\n";
        if (i % 2 == 1)
            text += "Rm" + std::to_string(i - 100) + "@example.com\r\n";
        text += ":text\r\n";
    }
    return text;
}


class TakenOverNight : public NightWithParam<bool> {
protected:
    bool committed_before() const { return GetParam(); }
    ProgramResult fendlow(const std::vector<std::string>& env = {}) const
    {
        return run_night(fendlow_program, {"-f", "-T", "-k"}, env);
    }
    void write_outfile(const std::string& text) const
    {
        write_file(dir / "outfile.txt", text);
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "outfile.txt").c_str(), times, 0), 0);
    }
    static void append(const std::string& path, const std::string& text)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    // A night over an empty directory, and what a gateway that keeps its
    // backup open appends to it after the commit.
    void night_with_a_rest() const
    {
        dir.empty_db();
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename() != "db")
                fs::remove_all(entry.path());
        write_outfile(messages(0, 200));
        ASSERT_EQ(fendlow().status, 0);
        append(dir / "outfile.fdl", messages(200, 20));
    }
    // The state the run under test meets (see the head of this file).
    void prepare()
    {
        night_with_a_rest();  // the rest
        write_outfile(messages(300, 200));
        if (!committed_before()) {
            ASSERT_EQ(fendlow(fault_env("kill:outfile.txt.tmp:1")).status, -1);
            ASSERT_TRUE(file_exists(dir / "outfile.fdl.rest"));
            ASSERT_FALSE(file_exists(dir / "outfile.txt"));
            write_outfile(messages(600, 100));  // the gateway's next outfile
        } else {
            // Stopped at its first step after the commit (the snapshot's
            // removal), the gateway writes its next outfile meanwhile.
            StartedProgram run(FENDLOW_BIN, {"fendlow", "-d", "db", "-i", ".", "-f", "-T", "-k"}, dir.path(),
                               stop_env(after_commit.first, after_commit.second));
            ASSERT_TRUE(run.wait_stopped());
            ASSERT_FALSE(file_exists(dir / "outfile.txt"));
            write_outfile(messages(600, 100));
            ASSERT_EQ(run.finish().status, 2) << log_text(fendlow_program);
        }
        ASSERT_TRUE(file_exists(dir / "outfile.txt.tmp"));
    }
    // The call after which a night over the rest has committed, as (call, n).
    void find_the_commit()
    {
        if (!committed_before())
            return;
        night_with_a_rest();
        write_outfile(messages(300, 200));
        const std::string trace = dir / "trace.txt";
        ASSERT_EQ(fendlow(shim_env({"FENDLOW_TRACE=" + trace})).status, 0);
        std::map<std::string, int> seen;
        const std::string snapshot = fs::canonical(dir.path()).string() + "/db/fendlow.gdb.snap";
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);) {
            const std::string name = line.substr(0, line.find(' '));
            ++seen[name];
            if (line == "unlink " + snapshot) {
                after_commit = {name, seen[name]};
                return;
            }
        }
        FAIL() << read_file(trace);
    }
    std::pair<std::string, int> after_commit;
    NightFiles night() const { return night_files(dir); }
    // The run after the one under test, and what it must leave.
    void finished(const NightFiles& complete) const
    {
        const ProgramResult next = fendlow();
        EXPECT_EQ(next.status, 0) << log_text(fendlow_program);
        EXPECT_TRUE(night() == complete) << log_text(fendlow_program);
        for (const char* left : {"outfile.txt.tmp", "outfile.fdl.rest", "outfile.fdl.done", "db/fendlow.gdb.snap",
                                 "db/skellan.gdb.snap"})
            EXPECT_FALSE(file_exists(dir / left)) << left;
    }
};

TEST_P(TakenOverNight, KilledOrFailedAnywhereTheNextRunFinishesIt)
{
    find_the_commit();
    prepare();
    const std::string trace = dir / "trace.txt";
    ASSERT_EQ(fendlow(shim_env({"FENDLOW_TRACE=" + trace})).status, 0) << log_text(fendlow_program);
    const NightFiles complete = night();
    const std::string threaded = log_text(fendlow_program);
    EXPECT_NE(threaded.find(committed_before() ? "steht unver\x84ndert am Anfang des n\x84" "chsten Outfiles\n"
                                               : "bearbeitet werden ./outfile.fdl, ./outfile.txt\n"),
              std::string::npos)
        << threaded;
    // Once each: the rest, the outfile after it and the new outfile, in
    // this order (the night before them went out the night before).
    std::vector<std::string> expected = ids_in(messages(200, 20) + messages(300, 200) + messages(600, 100));
    EXPECT_EQ(ids_in(complete.outfile), expected);
    std::map<std::string, int> traced;
    {
        std::istringstream lines(read_file(trace));
        for (std::string line; std::getline(lines, line);)
            ++traced[line.substr(0, line.find(' '))];
    }

    int kills = 0;
    for (const auto& [function, count] : traced) {
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE("killed after " + function + " " + std::to_string(n));
            prepare();
            const ProgramResult killed =
                fendlow(shim_env({"FENDLOW_SIGNAL_AFTER=" + function + ":" + std::to_string(n)}));
            ASSERT_EQ(killed.status, -1) << log_text(fendlow_program);
            ++kills;
            finished(complete);
        }
    }
    EXPECT_GE(kills, 20);

    // A disk error at each sync, write and read of the outfile's side (its
    // files and its directory; the databases' own have their tests).
    int failed = 0;
    for (const char* call : {"fsync", "write", "read"}) {
        for (const char* suffix : {"outfile.txt.tmp", "outfile.fdl", "outfile.fdl.1", "outfile.fdl.rest", "outfile.fdl.done", "./"}) {
            const std::string at = std::string(call) + ":" + suffix + ":";
            prepare();
            const std::string count_file = dir / "count.txt";
            ASSERT_EQ(fendlow(shim_env({"FENDLOW_FAIL_AT=" + at + "0:5", "FENDLOW_FAIL_COUNT=" + count_file})).status,
                      0);
            const int calls = std::stoi(read_file(count_file));
            for (int n = 1; n <= calls; n += calls > 12 ? calls / 6 : 1) {
                SCOPED_TRACE(at + std::to_string(n) + " of " + std::to_string(calls) + " fails");
                prepare();
                const ProgramResult result = fendlow(shim_env({"FENDLOW_FAIL_AT=" + at + std::to_string(n) + ":5"}));
                if (result.status == 0) {
                    EXPECT_TRUE(night() == complete) << log_text(fendlow_program);
                    continue;
                }
                ASSERT_EQ(result.status, 2) << log_text(fendlow_program);
                ++failed;
                finished(complete);
            }
        }
    }
    EXPECT_GE(failed, 5);
}

INSTANTIATE_TEST_SUITE_P(States, TakenOverNight, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "CommittedItsNewOutfileLeftOver" : "KilledBeforeItsCommit");
                         });

}  // namespace
}  // namespace fendlow::test
