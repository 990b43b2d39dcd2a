// SPDX-License-Identifier: GPL-3.0-or-later
// One run of each program, set up in a fresh directory, that the tests of
// signals and of second runs interrupt in the middle of its work: where it
// is made to stop, and how to tell that it left everything as it was.
#pragma once

#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/records.h"
#include "support/test_support.h"

namespace fendlow::test {

using Records = std::map<std::string, std::string>;

// Half the records are expired for any retention of less than 20 years.
inline Records reorg_records(int count)
{
    Records records{{version_record_key, version_value(id_db_version)}};
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    for (int i = 0; i < count; ++i)
        records.emplace("m" + std::to_string(i) + "@X", make_value(i % 2 == 0 ? 1000 : now, "A1@B"));
    return records;
}

inline Records old_layout_records(int count)
{
    Records records{{old_version_record_key, "-1#100"}};
    for (int i = 0; i < count; ++i)
        records.emplace("m" + std::to_string(i) + "@X" + std::string(1, '\0'), "780000000#A1@B");
    return records;
}

struct InterruptedProgram {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    const char* log;          // under db/
    const char* stop_after;   // the call after which the run stops itself
    int stop_count;
    const char* banner_name;  // as the program names itself
};

inline const std::vector<InterruptedProgram>& interrupted_programs()
{
    static const std::vector<InterruptedProgram> table{
        {"fendlow", FENDLOW_BIN, {"-d", "db", "-i", "."}, "fendlow.log", "gdbm_store", 500, "Fendlow"},
        {"reorgfendlow_in_place", REORGFENDLOW_BIN, {"-d", "db"}, "rfendlow.log", "gdbm_delete", 300, "ReorgFendlow"},
        {"reorgfendlow_rebuild", REORGFENDLOW_BIN, {"-d", "db", "-r"}, "rfendlow.log", "gdbm_store", 300,
         "ReorgFendlow"},
        {"morlune", MORLUNE_BIN, {"-d", "db"}, "morlune.log", "gdbm_store", 500, "Morlune"},
    };
    return table;
}

// The program's files before it runs.
inline void prepare(const InterruptedProgram& p, const TempDir& dir)
{
    std::filesystem::create_directory(dir / "db");
    const std::string name = p.name;
    if (name == "fendlow") {
        write_file(dir / "outfile.txt", outfile_of(2000, "\r\n"));
        write_healthy_database(dir / "db/fendlow.gdb", id_db_version, 100);
    }
    else if (name == "morlune")
        write_database(dir / "db/fendlow.gdb", old_layout_records(2000));
    else
        write_database(dir / "db/fendlow.gdb", reorg_records(2000));
}

inline ProgramResult run(const InterruptedProgram& p, const TempDir& dir, const std::vector<std::string>& env = {})
{
    std::vector<std::string> args{p.program};
    args.insert(args.end(), p.args.begin(), p.args.end());
    return run_program(p.program, args, dir.path(), env);
}

inline std::vector<std::string> argv_of(const InterruptedProgram& p)
{
    std::vector<std::string> args{p.program};
    args.insert(args.end(), p.args.begin(), p.args.end());
    return args;
}

// Every file under the directory with its bytes.
inline std::map<std::string, std::string> snapshot(const TempDir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.emplace(entry.path().string().substr(dir.path().size()), read_file(entry.path().string()));
    return files;
}

}  // namespace fendlow::test
