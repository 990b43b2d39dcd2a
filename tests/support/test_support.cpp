// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <fcntl.h>
#include <gdbm.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "db/gdbm_file.h"
#include "db/records.h"

namespace fendlow::test {

// Gives the tests their files, child processes and GDBM databases. The words that
// take_program_path accepts fill one table, and program_path reads a program's file from it. Both
// ways to run a program go through spawn, which sends the child's output to files in a TempDir,
// and collect, which turns the wait status and those files into a ProgramResult. The environment
// builders only make the "NAME=value" lists that spawn sets in the child. Failures in the helpers
// for files and databases are thrown, so a broken setup ends the test instead of passing as empty
// data.
TempDir::TempDir()
{
    // mkdtemp writes the real name over the XXXXXX, so the pattern has to be a writable string,
    // and it holds the path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "fendlow-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overloads with an error code do not report failures by throwing, which a destructor must
    // not do. The owner's rights come back first because a test may have taken them from the
    // directory, and it could not be emptied without them.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

namespace {

std::map<std::string, std::string, std::less<>>& program_paths()
{
    // Only these three names are ever keys. The empty path means "not given yet", and std::less<>
    // lets a string_view be looked up without building a string.
    static std::map<std::string, std::string, std::less<>> paths{
        {"fendlow", ""}, {"reorgfendlow", ""}, {"morlune", ""}};
    return paths;
}

}  // namespace

const std::string& program_path(std::string_view program)
{
    const auto found = program_paths().find(program);
    if (found == program_paths().end())
        throw std::logic_error("no program " + std::string(program) + " under test");
    return found->second;
}

bool take_program_path(std::string_view word)
{
    // For "--fendlow=/b/fendlow" eq is 9, so the name is the 7 characters from 2 and the path
    // starts at 10. The first '=' counts, so a path may hold others. An option such as
    // --gtest_filter=X is no key of the table and stays for Google Test.
    const auto eq = word.find('=');
    if (!word.starts_with("--") || eq == std::string_view::npos)
        return false;
    const auto found = program_paths().find(word.substr(2, eq - 2));
    if (found == program_paths().end())
        return false;
    found->second = word.substr(eq + 1);
    return true;
}

namespace {

// fork and exec with the output captured in out_path and err_path.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::vector<std::string>& env, const std::string& out_path, const std::string& err_path)
{
    // Checked before the fork, so the error is thrown in the test's own process.
    if (program.empty())
        throw std::runtime_error("the program under test is not named on the test's command line (--NAME=PATH)");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the chdir, so the capture paths do not depend on cwd. The program's path
        // is different: execv comes after the chdir and resolves a relative one from cwd.
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The child leaves by _exit, here and after a failed execv, so that it neither runs the
        // test program's exit handlers nor flushes its copied output buffers. Both failures show
        // as status 127.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        ::setenv("TZ", "UTC", 1);
        // A huge -b makes GDBM ask for more memory than there is; under
        // AddressSanitizer that must fail as malloc does, not abort.
        ::setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 0);
        // Set last and overwriting, so an entry can replace the TZ and ASAN_OPTIONS above.
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

ProgramResult collect(int wstatus, const std::string& out_path, const std::string& err_path)
{
    ProgramResult result;
    // A program ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env)
{
    // Apart from cwd, so the captured files do not appear among those the program works on.
    TempDir capture;
    const std::string out_path = capture / "out", err_path = capture / "err";
    const pid_t pid = spawn(program, args, cwd, env, out_path, err_path);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // The wait above does not return for a program that merely stops; a run with stop_env needs
    // StartedProgram. The result is read before capture is removed.
    return collect(wstatus, out_path, err_path);
}

// capture_ is declared before pid_, so its directory exists when spawn runs, and it is removed
// only after the destructor's body has reaped the child.
StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd, const std::vector<std::string>& env)
    : pid_(spawn(program, args, cwd, env, capture_ / "out", capture_ / "err"))
{
}

StartedProgram::~StartedProgram()
{
    // Once reaped, the process number may belong to another process and must not be signalled.
    if (ended_)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &wstatus_, 0);
}

bool StartedProgram::wait_stopped()
{
    // WUNTRACED makes the wait return for a stop as well. If the program ended, this call has
    // reaped it, and ended_ keeps finish and the destructor from waiting again.
    if (::waitpid(pid_, &wstatus_, WUNTRACED) != pid_)
        return false;
    if (WIFSTOPPED(wstatus_))
        return true;
    ended_ = true;
    return false;
}

void StartedProgram::send(int signal)
{
    ::kill(pid_, signal);
}

ProgramResult StartedProgram::finish()
{
    // SIGCONT does no harm to a program that is already running. After an end seen by
    // wait_stopped, the stored status is used.
    if (!ended_) {
        ::kill(pid_, SIGCONT);
        ::waitpid(pid_, &wstatus_, 0);
        ended_ = true;
    }
    return collect(wstatus_, capture_ / "out", capture_ / "err");
}

std::vector<std::string> shim_env(const std::vector<std::string>& settings)
{
    // AddressSanitizer objects to a library loaded ahead of its runtime unless the link order
    // check is off. This entry replaces spawn's ASAN_OPTIONS, so the allocator setting is
    // repeated.
    std::vector<std::string> env{std::string("LD_PRELOAD=") + FAULT_SHIM,
                                 "ASAN_OPTIONS=verify_asan_link_order=0:allocator_may_return_null=1"};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

std::vector<std::string> stop_env(const std::string& function, int n)
{
    // stop_env("fsync", 2) gives "FENDLOW_SIGNAL_AFTER=fsync:2:19"; 19 is SIGSTOP.
    return shim_env({"FENDLOW_SIGNAL_AFTER=" + function + ":" + std::to_string(n) + ":19"});
}

std::vector<std::string> fault_env(const std::string& spec)
{
    return {std::string("LD_PRELOAD=") + FAULT_SHIM, "FENDLOW_FAULT=" + spec, "ASAN_OPTIONS=verify_asan_link_order=0:allocator_may_return_null=1"};
}

std::map<std::string, std::string> read_database(const std::string& path)
{
    GdbmFile db = GdbmFile::open(path, GDBM_READER);
    if (!db.is_open())
        throw std::runtime_error("cannot open database " + path + ": " + gdbm_error_text());
    std::map<std::string, std::string> records;
    // GDBM hands out keys in hash order; the map sorts them, so results compare regardless of how
    // the file was built.
    for (auto key = db.first_key(); key; key = db.next_key(*key)) {
        auto value = db.fetch(*key);
        if (value)
            records.emplace(*key, *value);
    }
    return records;
}

void write_database(const std::string& path, const std::map<std::string, std::string>& records)
{
    // GDBM_NEWDB discards a database already at path, so no older records remain.
    GdbmFile db = GdbmFile::open(path, GDBM_NEWDB);
    if (!db.is_open())
        throw std::runtime_error("cannot create database " + path);
    for (const auto& [key, value] : records)
        if (db.store(key, value, true) != StoreResult::stored)
            throw std::runtime_error("cannot store into " + path);
    if (!db.close())
        throw std::runtime_error("cannot close " + path);
}

std::map<std::string, std::string> healthy_records(std::string_view version, int count)
{
    std::map<std::string, std::string> records{{std::string(version_key), version_value(version)}};
    for (int i = 0; i < count; ++i) {
        // With count 2 the CRC keys are the numbers 1 and 2, the others "m0@X" and "m1@X". The
        // version record comes on top, so the map has count + 1 entries.
        const std::string key = version == crc_db_version ? le32_bytes(static_cast<std::uint32_t>(i + 1))
                                                          : "m" + std::to_string(i) + "@X";
        records[key] = make_value(never_expires - 1, "A" + std::to_string(i) + "@B");
    }
    return records;
}

std::map<std::string, std::string> write_healthy_database(const std::string& path, std::string_view version,
                                                          int count)
{
    auto records = healthy_records(version, count);
    write_database(path, records);
    return records;
}

std::string hex_bytes(const std::string& bytes)
{
    std::string text;
    // Room for a space, two digits and the final null. The unsigned char below keeps a byte such
    // as 0xff at two digits.
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02x" : " %02x", c);
        text += byte;
    }
    return text;
}

std::string without_stamps(const std::string& log)
{
    // The day is matched with a space or a digit in front, as ctime pads it. The label is kept
    // through $1, and a stamp of any other form stays in the text.
    static const std::regex stamp("(Startzeit|Endzeit): [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}");
    return std::regex_replace(log, stamp, "$1: <time>");
}

std::string outfile_of(int messages, std::string_view eol, int first)
{
    const std::string end(eol);
    std::string text;
    // Four lines a message; outfile_of(2, "\n", 5) makes #A5@BOX and #A6@BOX, so calls with
    // separate ranges give separate Message-IDs.
    for (int i = first; i < first + messages; ++i)
        text += "#A" + std::to_string(i) + "@BOX" + end + "Gde.test" + end + "Im" + std::to_string(i) +
                "@example.com" + end + ":" + std::string(70, 't') + end;
    return text;
}

bool record_unsettled(const std::string& db_dir)
{
    const std::string record = db_dir + "/fendlow.run";
    if (!file_exists(record))
        return false;
    const std::string text = read_file(record);
    // The leading newline ties each match to the start of a line, so words inside a line do not
    // count, nor does the record's first line.
    return text.find("\ndatabase ") != std::string::npos || text.find("\nstate committed\n") != std::string::npos;
}

void set_record_lease(const std::string& record, long long until)
{
    set_record_lease(record, timespec{static_cast<std::time_t>(until), 0});
}

void set_record_lease(const std::string& record, const timespec& until)
{
    std::istringstream lines(read_file(record));
    std::string text;
    const std::string lease =
        "lease " + std::to_string(static_cast<long long>(until.tv_sec)) + " " + std::to_string(until.tv_nsec);
    for (std::string line; std::getline(lines, line);)
        text += (line.rfind("lease ", 0) == 0 ? lease : line) + "\n";
    write_file(record, text);
}

}  // namespace fendlow::test
