// SPDX-License-Identifier: GPL-3.0-or-later
// A reply from FidoNet names its parent by the CRC-32 of the parent's
// Message-ID local part; the CRC database written by one run chains it in
// the next.
#include <gtest/gtest.h>
#include <utime.h>

#include <map>
#include <string>

#include "support/night.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

// crc32("parent.1"), as zlib computes it.
constexpr const char* parent_serial = "215314f5";
// The CRC 0x215314f5 as the database stores it, low byte first: f5 14 53 21.
const std::string parent_key("\xf5\x14\x53\x21", 4);
// In the form hex_bytes gives: four ff bytes, then the digits 151 in ASCII.
constexpr const char* version_151 = "ff ff ff ff 31 35 31";

// The runs of one test share the directory and its databases, so what the first run_day stores is
// there for the second.
class FidoChain : public Night {
protected:
    // Writes the outfile with the stamp 0x5F000000 and runs the linker on it.
    ProgramResult run_day(const std::string& outfile, std::vector<std::string> options)
    {
        // The stamp has to be set after the write, since writing the file would renew its
        // modification time. The records take their time from it, so the expected bytes are the
        // same on every day.
        write_file(outfile_, outfile);
        const utimbuf times{0x5F000000, 0x5F000000};
        ::utime(outfile_.c_str(), &times);
        std::vector<std::string> args{"-d", "db", "-i", "outfile.txt", "-T"};
        args.insert(args.end(), options.begin(), options.end());
        return run(fendlow_program, args);
    }

    // This name hides the base's log, so the call must be qualified to reach the one that takes a
    // program.
    std::string log() { return Night::log(fendlow_program); }

    // Night, and with it dir, is constructed before this member, so the path can be taken here.
    std::string outfile_ = dir.outfile();
};

TEST_F(FidoChain, ReplyIsChainedThroughTheCrcDatabaseOfAnEarlierRun)
{
    // Both messages get an ID record but only the first a CRC record, since the second already has
    // a FidoNet Message-ID.
    const ProgramResult day1 = run_day("#A1@GW1\r\nGde.test\r\nIparent.1@uni.example\r\n:Frage\r\n"
                                       "#A2@GW1\r\nGde.test\r\nI1a2b@fido.example\r\n:Aus FidoNet\r\n",
                                       {"-f"});
    ASSERT_EQ(day1.status, 0) << day1.err;
    EXPECT_NE(log().find("DB-Puffer: 100 und 100\n"), std::string::npos);
    EXPECT_NE(log().find("\n       2 Usenet-MIDs und\n       1 CRCs gespeichert.\n"), std::string::npos);
    auto crc_db = read_database(dir / "db/skellan.gdb");
    // The version record and the parent's.
    ASSERT_EQ(crc_db.size(), 2u);
    EXPECT_EQ(hex_bytes(crc_db[version_record_key]), version_151);
    // The stamp 0x5F000000 is stored low byte first, 00 00 00 5f, and the ID follows without a
    // separator.
    EXPECT_EQ(hex_bytes(crc_db[parent_key]), "00 00 00 5f 41 31 40 47 57 31");  // stamp, A1@GW1

    const std::string reply = std::string("#A3@GW1\r\nGde.test\r\nI2c@fido.example\r\nR") + parent_serial +
                              "@fido.example\r\n:Antwort\r\n";
    const ProgramResult day2 = run_day(reply, {"-f", "-N", "-x", "1"});
    ASSERT_EQ(day2.status, 0) << day2.err;
    // The chain line to the parent goes in after the header lines and before the text.
    EXPECT_EQ(read_file(outfile_), std::string("#A3@GW1\r\nGde.test\r\nI2c@fido.example\r\nR") + parent_serial +
                                       "@fido.example\r\nnc\r\n-A1@GW1\r\n:Antwort\r\n");
    const std::string text = log();
    EXPECT_NE(text.find("CRC gdbm_fetch(215314f5)=5f000000 A1@GW1\n*-A1@GW1 in DE.TEST\n"), std::string::npos)
        << text;
    // The R line holds only the CRC, so the ID database has no match and the one chain counts for
    // the CRC database.
    EXPECT_NE(text.find("       0 CRCs gespeichert.\n       1 Verkettungen hergestellt,\n"
                        "       0 davon aus der Usenet-Datenbank,\n       1 aus der CRC-Datenbank und\n"),
              std::string::npos)
        << text;
    // The reply has a FidoNet Message-ID itself, so the second day adds no record.
    EXPECT_EQ(read_database(dir / "db/skellan.gdb"), crc_db);
}

TEST_F(FidoChain, CrossPostExtendsTheCrcRecord)
{
    // One Message-ID in two groups gives the same CRC twice, so the second message meets the
    // record of the first.
    const ProgramResult day1 = run_day("#A1@GW1\r\nGde.test\r\nIparent.1@uni.example\r\n:Frage\r\n"
                                       "#B2@GW1\r\nGde.alt\r\nIparent.1@uni.example\r\n:Frage\r\n",
                                       {"-f", "-x", "1"});
    ASSERT_EQ(day1.status, 0) << day1.err;
    EXPECT_NE(log().find("Speichere CRC 215314f5 MausID B2@GW1 Gruppe DE.ALT Zeit 5f000000\n"
                         "ID-Dupe gdbm_fetch(215314f5)=5f000000 A1@GW1\n"),
              std::string::npos);
    // Both stores count, though they end in one record.
    EXPECT_NE(log().find("       2 CRCs gespeichert.\n"), std::string::npos);
    // The stamp stays, and the IDs now follow it with # before each part; the second ID comes
    // after its group, the first has none. The length 4 is needed because the stamp begins with
    // zero bytes.
    EXPECT_EQ(read_database(dir / "db/skellan.gdb")[parent_key], std::string("\0\0\0\x5f", 4) + "#A1@GW1#DE.ALT#B2@GW1");
}

TEST_F(FidoChain, WithoutTheOptionNoCrcDatabase)
{
    const std::string reply = std::string("#A3@GW1\r\nGde.test\r\nR") + parent_serial + "@fido.example\r\n:x\r\n";
    const ProgramResult run = run_day(reply, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(file_exists(dir / "db/skellan.gdb"));
    EXPECT_NE(log().find("DB-Puffer: 100\n"), std::string::npos);
    // The parent stays unresolved and is logged with its domain in upper case.
    EXPECT_NE(log().find(std::string("#-") + parent_serial + "@FIDO.EXAMPLE in DE.TEST mit ID A3@GW1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace fendlow::test
