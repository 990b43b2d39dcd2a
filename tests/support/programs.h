// SPDX-License-Identifier: GPL-3.0-or-later
// The three programs under test, once for every test that runs them: the
// name each is called by, its run log, its banner and option string as the
// program itself has them (its settings.h), and the words of a usual
// night.  Only a test program that sees the programs' settings.h (the
// end-to-end tests) includes this header.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert/settings.h"
#include "linker/settings.h"
#include "reorg/settings.h"
#include "support/test_support.h"

namespace fendlow::test {

struct Program {
    const char* name;           // argv[0] of a run, and the program's name on the test's command line
    const char* log;            // the run log, in the databases' directory
    const char* banner;         // the first line of the log and of the usage text
    const char* option_string;
    const char* not_in_usage;   // letters of the option string that the usage text does not name
    std::vector<std::string> night_args;  // a night's words behind argv[0], databases in db/
};

inline const Program fendlow_program{
    "fendlow", "fendlow.log", linker::banner, linker::option_string, "A", {"-d", "db", "-i", "."}};
inline const Program reorgfendlow_program{
    "reorgfendlow", "rfendlow.log", reorg::banner, reorg::option_string, "", {"-d", "db"}};
inline const Program morlune_program{
    "morlune", "morlune.log", convert::banner, convert::option_string, "", {"-d", "db"}};

inline const Program programs[] = {fendlow_program, reorgfendlow_program, morlune_program};

// The program's file, as the build names it.
inline const std::string& path_of(const Program& program)
{
    return program_path(program.name);
}

inline void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

inline std::string program_test_name(const testing::TestParamInfo<Program>& info)
{
    return info.param.name;
}

}  // namespace fendlow::test
