// SPDX-License-Identifier: GPL-3.0-or-later
// The fault shim follows close(): once a file is closed, its descriptor
// number, taken again by another file or a pipe, is no longer taken for
// the file it once was.  A fault aimed at the file that is open still
// strikes, which shows that the probe reaches the shim.  A file on the
// shim's full disk takes its own lock, not one on /dev/full that every
// run on the machine would share.  Its rename fault and its trace cover
// every way of naming a file, and it follows a file made by mkstemp to
// the name a rename gives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

const std::string untouched = "descriptor reused\nwrite: ok\ntruncate: ok\nseek: ok\nread: x\npipe reused\n";

struct ShimCase {
    const char* label;
    std::string fault;   // aimed at first.txt (closed) or at second.txt (open)
    int status;          // -1: killed
    std::string out;     // the probe's report
    std::string second;  // second.txt's bytes afterwards
};

const ShimCase cases[] = {
    {"write fault on the closed file", "write:first.txt:0", 0, untouched, "x"},
    {"read fault on the closed file", "read:first.txt:0", 0, untouched, "x"},
    {"kill on the closed file", "kill:first.txt:1", 0, untouched, "x"},
    {"full disk under the closed file", "full:first.txt", 0, untouched, "x"},
    {"write fault on the open file", "write:second.txt:0", 1,
     "descriptor reused\nwrite: No space left on device\n", ""},
    {"read fault on the open file", "read:second.txt:0", 1,
     "descriptor reused\nwrite: ok\ntruncate: ok\nseek: ok\nread: Input/output error\n", "x"},
    {"kill on the open file", "kill:second.txt:1", -1, "descriptor reused\n", "xyz"},
};

// first.txt is opened by open or fopen and closed the same way.
ProgramResult probe(const TempDir& dir, const std::string& how, const std::vector<std::string>& env)
{
    return run_program(SHIM_PROBE, {"shim_probe", how, "first.txt", "second.txt"}, dir.path(), env);
}

TEST(FaultShim, ClosedDescriptorIsNotTakenForItsOldFile)
{
    for (const char* how : {"open", "fopen"}) {
        for (const ShimCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", first.txt by " + how);
            TempDir dir;
            const ProgramResult result = probe(dir, how, fault_env(c.fault));
            EXPECT_EQ(result.status, c.status);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(read_file(dir / "second.txt"), c.second);
        }
    }
}

TEST(FaultShim, TraceNamesNoClosedFileForAReusedDescriptor)
{
    for (const char* how : {"open", "fopen"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        const ProgramResult result = probe(dir, how, shim_env({"FENDLOW_TRACE=" + (dir / "trace")}));
        EXPECT_EQ(result.out, untouched);
        const std::string trace = read_file(dir / "trace");
        EXPECT_NE(trace.find("create second.txt\nfsync ? failed\n"), std::string::npos) << trace;
    }
}

// The rename fault strikes every way of giving a file a name, and the
// trace lists each; a file made by mkstemp is traced as created, and its
// descriptor follows it to the name a rename gives it.
TEST(FaultShim, RenameFaultAndTraceCoverEveryWayOfNaming)
{
    const std::string calls[] = {"rename", "renameat", "renameat2", "link", "linkat"};
    for (const bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "with the rename fault" : "without a fault");
        TempDir dir;
        std::vector<std::string> env = fault ? fault_env("rename:.target") : shim_env({});
        env.push_back("FENDLOW_TRACE=" + (dir / "trace"));
        const ProgramResult result = run_program(SHIM_PROBE, {"shim_probe", "names"}, dir.path(), env);
        EXPECT_EQ(result.status, 0);
        const std::string trace = read_file(dir / "trace");
        std::string out;
        for (const std::string& call : calls) {
            out += call + (fault ? ": Invalid cross-device link\n" : ": ok\n");
            const std::string traced = "\n" + call + " source " + call + ".target" + (fault ? " failed" : "") + "\n";
            EXPECT_NE(trace.find(traced), std::string::npos) << call << ":\n" << trace;
            EXPECT_EQ(file_exists(dir / (call + ".target")), !fault) << call;
        }
        EXPECT_EQ(result.out, out);
        EXPECT_NE(trace.find("\ncreate made."), std::string::npos) << trace;
        EXPECT_NE(trace.find(" made.final\nfsync made.final\n"), std::string::npos) << trace;
    }
}

TEST(FaultShim, FullDiskLeavesTheLockToEachRun)
{
    // Another run with a full disk under its log, anywhere on the machine.
    const int other = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    NightDir dir;
    const ProgramResult result = dir.run_night(reorgfendlow_program, {}, fault_env("full:db/rfendlow.log"));
    ::close(other);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "Das Logfile db/rfendlow.log konnte nicht vollst\x84ndig geschrieben werden: "
                          "No space left on device\n");
}

}  // namespace
}  // namespace fendlow::test
