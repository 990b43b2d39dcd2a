// SPDX-License-Identifier: GPL-3.0-or-later
// The place of a night in the end-to-end tests: a fresh working directory
// with the databases' directory db/ in it and the outfile's place beside
// it, where the programs of support/programs.h run.  NightDir is the
// directory (a test may make several); Night is the fixture that holds one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {

class NightDir {
public:
    NightDir() { std::filesystem::create_directory(dir_ / "db"); }

    const std::string& path() const { return dir_.path(); }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return dir_ / name; }
    // A file of the databases' directory.
    std::string db(const std::string& name) const { return dir_ / ("db/" + name); }
    // The outfile of a night, ./outfile.txt (fendlow's "-i .").
    std::string outfile() const { return dir_ / "outfile.txt"; }
    void write_outfile(const std::string& bytes) const { write_file(outfile(), bytes); }

    // Removes db/ with everything in it and makes it anew, empty.
    void empty_db() const
    {
        std::filesystem::remove_all(dir_ / "db");
        std::filesystem::create_directory(dir_ / "db");
    }

    // The program run here: argv[0] is its name, the arguments follow.
    ProgramResult run(const Program& program, std::vector<std::string> args,
                      const std::vector<std::string>& env = {}) const
    {
        args.insert(args.begin(), program.name);
        return run_program(path_of(program), args, path(), env);
    }
    // A night of the program (its night_args), with the extra words behind.
    ProgramResult run_night(const Program& program, const std::vector<std::string>& extra = {},
                            const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> args = program.night_args;
        args.insert(args.end(), extra.begin(), extra.end());
        return run(program, args, env);
    }

    // The program's run log under db/, its bytes.
    std::string log(const Program& program) const { return read_file(db(program.log)); }
    // The same without its time stamps (see without_stamps).
    std::string log_text(const Program& program) const { return without_stamps(log(program)); }

private:
    TempDir dir_;
};

// What a linker night leaves in a NightDir: the outfile and the records of
// both databases, to compare with an uninterrupted night.
struct NightFiles {
    std::string outfile;
    Records id_records, crc_records;
    bool operator==(const NightFiles&) const = default;
};

inline NightFiles night_files(const NightDir& dir)
{
    return {read_file(dir.outfile()), read_database(dir.db("fendlow.gdb")), read_database(dir.db("skellan.gdb"))};
}

class Night : public testing::Test {
protected:
    ProgramResult run(const Program& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) const
    {
        return dir.run(program, args, env);
    }
    ProgramResult run_night(const Program& program, const std::vector<std::string>& extra = {},
                            const std::vector<std::string>& env = {}) const
    {
        return dir.run_night(program, extra, env);
    }
    std::string log(const Program& program) const { return dir.log(program); }
    std::string log_text(const Program& program) const { return dir.log_text(program); }

    NightDir dir;
};

// The fixture of a table of cases.
template <typename Case>
class NightWithParam : public Night, public testing::WithParamInterface<Case> {};

}  // namespace fendlow::test
