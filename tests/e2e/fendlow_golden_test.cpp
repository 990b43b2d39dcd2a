// SPDX-License-Identifier: GPL-3.0-or-later
// Golden runs of the linker: each folder under fixtures/fendlow holds the
// outfile of one or more consecutive runs (runN.in), the extra options
// (args, one word per line), the group file if the runs have one
// (skellan.grp), and the new outfile and the log each run must produce
// (runN.out, runN.log, stamps written as "<time>").  The runs share
// one database directory.  Every outfile is dated 1994-09-18 05:20 UTC, the
// stamp of the records with -T.
#include <gtest/gtest.h>

#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> fixture_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::string(FIXTURE_DIR) + "/fendlow"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> words_of(const std::string& path)
{
    std::vector<std::string> words;
    if (!file_exists(path))
        return words;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            words.push_back(line);
    return words;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, RunsGiveTheExpectedOutfileAndLog)
{
    const std::string fixture = std::string(FIXTURE_DIR) + "/fendlow/" + GetParam();
    NightDir dir;
    fs::create_directory(dir / "out");
    std::vector<std::string> args{"-d", "db", "-i", "out"};
    for (const auto& word : words_of(fixture + "/args"))
        args.push_back(word);
    if (file_exists(fixture + "/skellan.grp"))
        write_file(dir.db("skellan.grp"), read_file(fixture + "/skellan.grp"));

    int runs = 0;
    for (int run = 1; file_exists(fixture + "/run" + std::to_string(run) + ".in"); ++run) {
        const std::string stem = fixture + "/run" + std::to_string(run);
        write_file(dir / "out/outfile.txt", read_file(stem + ".in"));
        const utimbuf dated{780000000, 780000000};
        ASSERT_EQ(::utime((dir / "out/outfile.txt").c_str(), &dated), 0);
        const ProgramResult result = dir.run(fendlow_program, args);
        EXPECT_EQ(result.status, 0) << "run " << run;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        const bool in_place = std::find(args.begin(), args.end(), "-n") != args.end();
        EXPECT_EQ(read_file(dir / "out/outfile.txt"), read_file(stem + (in_place ? ".in" : ".out"))) << "run " << run;
        if (!in_place) {
            EXPECT_EQ(read_file(dir / "out/outfile.fdl"), read_file(stem + ".in")) << "run " << run;
        }
        EXPECT_EQ(without_stamps(dir.log(fendlow_program)), read_file(stem + ".log")) << "run " << run;
        ++runs;
    }
    EXPECT_GT(runs, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden, testing::ValuesIn(fixture_names()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string name = p.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace fendlow::test
