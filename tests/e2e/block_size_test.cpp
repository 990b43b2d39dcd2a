// SPDX-License-Identifier: GPL-3.0-or-later
// FENDLOW_BLOCK_SIZE chooses the block size of the databases that the
// programs make: a new one, a rebuild, a conversion.  An existing database
// keeps its own until it is rebuilt; without the setting, or with one that
// is no power of two from 1024 to 65536, it is 1024 (and the log warns).
#include <gdbm.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "db/gdbm_file.h"
#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;

int block_size_of(const std::string& path)
{
    GdbmFile db = GdbmFile::open(path, GDBM_READER);
    int size = 0;
    EXPECT_EQ(gdbm_setopt(db.handle(), GDBM_GETBLOCKSIZE, &size, sizeof size), 0);
    return size;
}

class BlockSize : public Night {
protected:
    BlockSize() { dir.write_outfile(outfile_of(50, "\r\n")); }
    // A night of the program with the setting.
    ProgramResult run(const Program& program, const std::vector<std::string>& extra, const std::string& setting)
    {
        return run_night(program, extra, {"FENDLOW_BLOCK_SIZE=" + setting});
    }
    std::string db() const { return dir.db("fendlow.gdb"); }
};

TEST_F(BlockSize, ChosenForNewAndRebuiltDatabasesOnly)
{
    ASSERT_EQ(run(fendlow_program, {}, "4096").status, 0);
    EXPECT_EQ(block_size_of(db()), 4096);

    dir.write_outfile(outfile_of(50, "\r\n", 100));
    ASSERT_EQ(run(fendlow_program, {}, "8192").status, 0);
    EXPECT_EQ(block_size_of(db()), 4096) << "an existing database keeps its block size";
    ASSERT_EQ(run(reorgfendlow_program, {}, "8192").status, 0);
    EXPECT_EQ(block_size_of(db()), 4096) << "so does one expired in place";

    ASSERT_EQ(run(reorgfendlow_program, {"-r"}, "8192").status, 0);
    EXPECT_EQ(block_size_of(db()), 8192) << "a rebuild moves it to the setting";
    EXPECT_EQ(read_database(db()).size(), 102u);
}

TEST_F(BlockSize, ForAConversion)
{
    write_database(db(), {{old_version_record_key, "-1#100"}, {std::string("m@X\0", 4), "5#A1@B"}});
    ASSERT_EQ(run(morlune_program, {}, "16384").status, 0);
    EXPECT_EQ(block_size_of(db()), 16384);
}

TEST_F(BlockSize, AnUnusableSettingIsTheDefaultWithAWarning)
{
    for (const char* setting : {"3000", "512", "131072", "4k"}) {
        SCOPED_TRACE(setting);
        fs::remove(db());
        ASSERT_EQ(run(fendlow_program, {}, setting).status, 0);
        EXPECT_EQ(block_size_of(db()), 1024);
        EXPECT_NE(log(fendlow_program)
                      .find(std::string("Warnung: FENDLOW_BLOCK_SIZE=") + setting +
                            " ist keine Zweierpotenz von 1024 bis 65536, neue Datenbanken erhalten Bl\x94" "cke von "
                            "1024 Bytes\n"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace fendlow::test
