// SPDX-License-Identifier: GPL-3.0-or-later
// Outfiles and settings far outside what the gateway writes: every run ends
// normally, the backup holds the input byte for byte, and the new outfile
// holds every line of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

class FendlowHostile : public Night {
protected:
    // A night over the outfile.
    ProgramResult run(const std::string& outfile, const std::vector<std::string>& options = {})
    {
        dir.write_outfile(outfile);
        return run_night(fendlow_program, options);
    }
    std::string log() { return Night::log(fendlow_program); }
};

// CR dropped, CR LF behind every line.
std::string as_written(const std::string& input)
{
    std::string out;
    for (char c : input) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

TEST_F(FendlowHostile, BinaryGarbageIsCopiedWhole)
{
    std::mt19937 random(7);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random() & 0xFF);
        if (c == '#' || c == ':' || c == '>')
            c = 'x';  // no message is ever completed, so no line is added
    }
    ASSERT_EQ(run(garbage).status, 0);
    EXPECT_EQ(read_file(dir / "outfile.fdl"), garbage);
    EXPECT_EQ(read_file(dir / "outfile.txt"), as_written(garbage));
}

TEST_F(FendlowHostile, OneLineOfAHundredMegabytes)
{
    const std::string line = ":" + std::string(100 << 20, 'x');
    ASSERT_EQ(run(line, {"-B", "1"}).status, 0);
    EXPECT_EQ(fs::file_size(dir / "outfile.txt"), line.size() + 2);
}

TEST_F(FendlowHostile, TenMillionEmptyLines)
{
    ASSERT_EQ(run(std::string(10'000'000, '\n')).status, 0);
    EXPECT_EQ(fs::file_size(dir / "outfile.txt"), 20'000'000u);
}

TEST_F(FendlowHostile, MausIdsMadeOfUmlautsSpeltOut)
{
    const std::string umlauts(40, '\x9a');
    write_file(dir / "extern.cfg", "Umlaute:=\"\";\n");
    const std::string outfile = "#A1@B\nGde.x\nIm@x\n:t\n#\x8e" + umlauts + "\nGde.x\nRA" + umlauts + "@B.MAUS.DE\n:t\n";
    ASSERT_EQ(run(outfile, {"-E", "extern.cfg"}).status, 0);
    // The Maus ID is cut to 31 characters, then each of its 30 umlauts spelt out.
    std::string spelt = "A";
    for (int i = 0; i < 30; ++i)
        spelt += "Ue";
    EXPECT_NE(read_file(dir / "outfile.txt").find("\r\n-" + spelt + "\r\n:t\r\n"), std::string::npos);
}

TEST_F(FendlowHostile, HugeConfigurationFiles)
{
    std::string groups;
    for (int i = 0; i < 5000; ++i)
        groups += "de.group" + std::to_string(i) + ".*\n";
    groups += std::string(1 << 20, '(') + "\n";
    write_file(dir / "db/skellan.grp", groups);
    write_file(dir / "extern.cfg", std::string(10 << 20, 'U') + "Umlaute:=\"\";");
    ASSERT_EQ(run("#A1@B\nGde.group1.x\nIm@x\n:t\n", {"-F", "i", "-E", "extern.cfg"}).status, 0);
    EXPECT_NE(log().find("Zu viele Gruppen in SKELLAN.GRP\n"), std::string::npos);
    EXPECT_NE(log().find("       1 CRCs gespeichert.\n"), std::string::npos);
}

TEST_F(FendlowHostile, ExtremeOptionValues)
{
    ASSERT_EQ(run("#A1@B\nGde.x\nIm@x\n:t\n", {"-b", "2147483647", "-B", "-1", "-x", "-2147483648"}).status, 0);
    EXPECT_NE(log().find("DB-Puffer: "), std::string::npos);
    EXPECT_NE(log().find("IO-Puffer: 2 * 4294966272 Bytes\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "outfile.txt"), "#A1@B\r\nGde.x\r\nIm@x\r\n:t\r\n");
}

}  // namespace
}  // namespace fendlow::test
