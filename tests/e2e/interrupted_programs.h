// SPDX-License-Identifier: GPL-3.0-or-later
// One run of each program, set up in a fresh directory, that the tests of
// signals and of second runs interrupt in the middle of its work: where it
// is made to stop, and how to tell that it left everything as it was.
#pragma once

#include <fcntl.h>
#include <gdbm.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/records.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {

// Half the records are expired for any retention of less than 20 years.
inline Records reorg_records(int count)
{
    Records records = version_record(id_db_version);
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
    std::string banner_name;  // as the program names itself
};

// The name a program gives itself: its banner's first word.
inline std::string banner_name(const Program& program)
{
    const std::string banner = program.banner;
    return banner.substr(0, banner.find(' '));
}

// A night of the program (support/programs.h) with the extra words.
inline InterruptedProgram interrupted(const char* name, const Program& program, const std::vector<std::string>& extra,
                                      const char* stop_after, int stop_count)
{
    std::vector<std::string> args = program.night_args;
    args.insert(args.end(), extra.begin(), extra.end());
    return {name, path_of(program), args, program.log, stop_after, stop_count, banner_name(program)};
}

inline const std::vector<InterruptedProgram>& interrupted_programs()
{
    static const std::vector<InterruptedProgram> table{
        interrupted("fendlow", fendlow_program, {}, "gdbm_store", 500),
        interrupted("reorgfendlow_in_place", reorgfendlow_program, {}, "gdbm_delete", 300),
        interrupted("reorgfendlow_rebuild", reorgfendlow_program, {"-r"}, "gdbm_store", 300),
        interrupted("morlune", morlune_program, {}, "gdbm_store", 500),
    };
    return table;
}

// The program's files before it runs, in a TempDir or a NightDir.
template <typename Dir>
void prepare(const InterruptedProgram& p, const Dir& dir)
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

template <typename Dir>
ProgramResult run(const InterruptedProgram& p, const Dir& dir, const std::vector<std::string>& env = {})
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

// A night's outfile: messages #A<first>@BOX ..., the first `replies` of
// them replies to the messages 1000 before them.
inline std::string night_messages(int first, int count, int replies)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "#A" + std::to_string(i) + "@BOX\r\nGde.test\r\nIm" + std::to_string(i) + "@example.com\r\n";
        if (i - first < replies)
            text += "Rm" + std::to_string(i - 1000) + "@example.com\r\n";
        text += ":text\r\n";
    }
    return text;
}

// With -T the records carry the outfile's time: the same in every try.
inline void write_night_outfile(const std::string& path, const std::string& text)
{
    write_file(path, text);
    const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What a run leaves that counts: the outfile, and the records of both
// databases (without the reorganiser's stamp of the day).
struct RunOutcome {
    std::string outfile;
    Records id_records, crc_records;
    bool operator==(const RunOutcome&) const = default;
};

inline RunOutcome outcome_in(const TempDir& dir)
{
    RunOutcome o;
    if (file_exists(dir / "outfile.txt"))
        o.outfile = read_file(dir / "outfile.txt");
    o.id_records = read_database(dir / "db/fendlow.gdb");
    o.id_records.erase("DB_LastReorg");
    if (file_exists(dir / "db/skellan.gdb"))
        o.crc_records = read_database(dir / "db/skellan.gdb");
    return o;
}

// Every file under the directory with its bytes.
template <typename Dir>
std::map<std::string, std::string> snapshot(const Dir& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            files.emplace(entry.path().string().substr(dir.path().size()), read_file(entry.path().string()));
    return files;
}

}  // namespace fendlow::test
