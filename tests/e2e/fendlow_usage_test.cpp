// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// Checks the linker's command line: a wrong one gives status 2, this text on standard output and,
// where an option itself is malformed, one line on standard error, while an existing log stays as
// it was. The text is compared byte for byte, with umlauts as single 8-bit codes. One literal is
// split after \x9e because the escape would otherwise take the following e as a further hex digit.
const std::string usage = std::string(linker::banner) +
    "\n"
    "Usage: ./fendlow -d <p> -i <p> [-f] [-F {i|e}] [-k] [-x <n>] [-v] [-{n|o}] [-b <n>] [-B <n>] [-T] [-M] [-E] "
    "[-I] [-N]\n"
    "\t-d <p>   Datenbankpfad\n"
    "\t-i <p>   Outfilepfad oder -name\n"
    "\t-f       Erzeuge Fido-CRC-Datenbank\n"
    "\t-F {i|e} Erzeuge Fido-CRC-Datenbank f\x81r (i) oder ohne (e) die\n"
    "\t         Gruppen in SKELLAN.GRP\n"
    "\t-k       L\x94sche Backup des Outfiles\n"
    "\t-x <n>   Setze den Debuglevel auf <n>\n"
    "\t-v       Bildschirmausgaben\n"
    "\t-n       Erzeuge kein neues OutFile (nur Update der Datenbanken)\n"
    "\t-o       Erzeuge nur ein neues OutFile (kein Update der Datenbanken)\n"
    "\t-b <n>   Setze Anzahl der 1KB Puffer jeder Datenbank (default 100)\n"
    "\t-B <n>   Setze die Gr\x94\x9e" "e der OutFile Puffer in KB (default 32)\n"
    "\t-T       Benutze OutFile-Zeit statt aktueller Zeit\n"
    "\t-M       Erzwingt, da\x9e die Verkettungszeile nach evtl. vorhandenen\n"
    "\t         \">\"-Zeilen geschrieben wird\n"
    "\t-E       Dateiname von extern.cfg\n"
    "\t-I       Bearbeiten von Infiles (tempor\x84re IDs)\n"
    "\t-N       erzeuge 'n'-Zeile bei generierter Verkettung\n";

TEST(FendlowUsage, EveryUsageErrorPrintsTheUsageAndTouchesNoLog)
{
    // The first four cases are well-formed options in a wrong combination or number, so standard
    // error stays empty. In the others the complaint names the option letter at fault, as i for
    // -vi.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"no -d", {"-i", "out"}, ""},
        {"no -i", {"-d", "db"}, ""},
        {"-n and -o", {"-d", "db", "-i", "out", "-n", "-o"}, ""},
        {"two spare words", {"-d", "db", "-i", "out", "a", "b"}, ""},
        {"illegal option", {"-d", "db", "-i", "out", "-q"}, "./fendlow: illegal option -- q\n"},
        {"missing argument", {"-d", "db", "-i"}, "./fendlow: option requires an argument -- i\n"},
        {"clustered", {"-d", "db", "-vi", "out"}, "./fendlow: option must not be clustered -- i\n"},
        {"joined argument", {"-ddb", "-i", "out"}, "./fendlow: option must be followed by white space -- d\n"},
    };
    for (const auto& c : cases) {
        NightDir dir;
        write_file(dir.db("fendlow.log"), "old log\n");
        // The program is copied so that it can be started in the test's own directory as
        // ./fendlow, the name the expected texts contain.
        std::filesystem::copy_file(FENDLOW_BIN, dir / "fendlow");
        std::vector<std::string> args{"./fendlow"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult result = run_program(dir / "fendlow", args, dir.path());
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.out, usage) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(dir.log(fendlow_program), "old log\n") << c.name;
    }
}

// The limit lies between one spare word, accepted here, and two, refused above. An empty outfile
// is enough for a run with status 0.
TEST(FendlowUsage, OneSpareWordIsIgnored)
{
    NightDir dir;
    dir.write_outfile("");
    const ProgramResult result = dir.run_night(fendlow_program, {"spare"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace fendlow::test
