// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: temporary directories, files as bytes,
// running the real programs, reading databases through the GDBM API.
#pragma once

#include <ctime>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"

namespace fendlow::test {

// The records of a database, key to value.
using Records = std::map<std::string, std::string>;

// The layout's keys (db/records.h) as keys of such a map.
inline const std::string version_record_key{version_key};
inline const std::string last_reorg_record_key{last_reorg_key};
inline const std::string old_version_record_key{old_version_key};

// The version record alone: what a database of the current layout holds
// before its first record.
inline Records version_record(std::string_view version)
{
    return {{version_record_key, version_value(version)}};
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct ProgramResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // error output
};

// The programs under test, as the build names them on the command line of
// every test program (see support/test_main.cpp).  They are known once main
// has begun: read them inside a test, not at namespace scope.
#define FENDLOW_BIN ::fendlow::test::program_path("fendlow")
#define REORGFENDLOW_BIN ::fendlow::test::program_path("reorgfendlow")
#define MORLUNE_BIN ::fendlow::test::program_path("morlune")

// The path of the program fendlow, reorgfendlow or morlune; empty when the
// command line did not name it.
const std::string& program_path(std::string_view program);

// Takes a word --PROGRAM=PATH of the test program's command line; false
// for every other word.
bool take_program_path(std::string_view word);

// Runs a program with the arguments (argv[0] = program) in the directory
// cwd, with TZ=UTC and the extra environment entries ("NAME=value").
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = ".", const std::vector<std::string>& env = {});

// A program started in the background, for the tests that act on a run
// while it goes on (signals, a second run, a gateway writing).
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env);
    ~StartedProgram();  // kills and reaps a program that was not finished
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Waits until the program has stopped itself (SIGSTOP, see
    // stop_env); false if it ended instead.
    bool wait_stopped();
    void send(int signal);
    // Continues a stopped program and waits for its end.
    ProgramResult finish();

private:
    TempDir capture_;
    int pid_ = -1;
    int wstatus_ = 0;
    bool ended_ = false;
};

// The environment entries that load the fault shim with the given
// settings ("FENDLOW_TRACE=...", "FENDLOW_SIGNAL_AFTER=...").
std::vector<std::string> shim_env(const std::vector<std::string>& settings);

// The environment entries that make a program stop itself (SIGSTOP) once
// the Nth call of the named function has returned (see the fault shim).
std::vector<std::string> stop_env(const std::string& function, int n);

// The environment entries that load the fault shim with one fault
// (see support/fault_shim.c for the forms of spec).
std::vector<std::string> fault_env(const std::string& spec);

// All records of a GDBM file, read through the library.
std::map<std::string, std::string> read_database(const std::string& path);

// Creates a GDBM file holding exactly the records given.
void write_database(const std::string& path, const std::map<std::string, std::string>& records);

// A database of the current layout as the programs leave it: its version
// record with the version text (db/records.h: id_db_version for the ID
// database, crc_db_version for the CRC database) and count records that
// never expire, keyed as the database's kind is (Message-IDs "m<i>@X" for
// the ID database, 4-byte numbers for the CRC database).
std::map<std::string, std::string> healthy_records(std::string_view version, int count);

// Writes such a database at path; its records come back.
std::map<std::string, std::string> write_healthy_database(const std::string& path, std::string_view version,
                                                          int count);

// The run record in the database directory names something still to be
// settled (a database, a commit): what a run that was cut short leaves.  A
// complete night leaves at most what the next night needs of its backup.
bool record_unsettled(const std::string& db_dir);

// The lease that the run record at path gives its run, moved to end at
// the time given (seconds): as when that much time has passed since the
// run's last sign of life.  The record's other lines stay as they are.
void set_record_lease(const std::string& record, long long until);
void set_record_lease(const std::string& record, const timespec& until);

// Bytes as "4d 3c 2b 1a" for readable failures.
std::string hex_bytes(const std::string& bytes);

// The log without its time stamps: the text of each "Startzeit: " and
// "Endzeit: " line is replaced by "<time>".
std::string without_stamps(const std::string& log);

// An outfile of plain messages #A<first>@BOX, #A<first + 1>@BOX ..., each
// with a Message-ID of its own (m<i>@example.com) and no reference, its
// lines ended by eol.
std::string outfile_of(int messages, std::string_view eol = "\n", int first = 0);

}  // namespace fendlow::test
