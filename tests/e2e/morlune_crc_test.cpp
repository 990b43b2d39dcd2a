// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of the CRC database: keys become 4-byte serials.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/gdbm_file.h"
#include "e2e/morlune_support.h"

namespace fendlow::test {
namespace {

using namespace std::string_literals;

struct Conversion {
    std::string old_value;
    std::string new_value;
};

// The key of the map that the library hands out last.
std::string last_in_library_order(const std::string& path, const std::map<std::string, Conversion>& among)
{
    GdbmFile db = GdbmFile::open(path, GDBM_READER);
    std::string last;
    for (auto key = db.first_key(); key; key = db.next_key(*key))
        if (among.contains(*key))
            last = *key;
    return last;
}

// Texts that are no hex serial all become the key 0: of such records only
// the one stored last remains, while each counts as converted.
TEST(MorluneCrc, DirectoryWithoutIdDatabaseStillConvertsTheCrcDatabase)
{
    NightDir dir;
    const std::map<std::string, Conversion> rejected{{old_key("0abc"), {"1#A1@X", "\x01\0\0\0A1@X"s}},
                                                     {"ABC", {"2#B2@Y", "\x02\0\0\0B2@Y"s}},
                                                     {old_key("123456789"), {"3#C3@Z", "\x03\0\0\0C3@Z"s}}};
    Records old{{old_key("77"), "no hash"}};
    for (const auto& [key, conversion] : rejected)
        old.emplace(key, conversion.old_value);
    write_old_database(dir.db("skellan.gdb"), "abc#101", old);
    const std::string survivor = rejected.at(last_in_library_order(dir.db("skellan.gdb"), rejected)).new_value;

    const ProgramResult result = run_morlune(dir, {"-v"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              morlune_banner + "\n\n" + id_screen_caption + failed_line + crc_screen_caption + done_line);
    const std::string path = dir.db("");
    EXPECT_EQ(log_of(dir), morlune_log(path, id_log_caption + "Fehler beim \x99" "ffnen von " + path +
                                                 "fendlow.gdb: " + gdbm_strerror(GDBM_FILE_OPEN_ERROR) + ": No such file or directory\n" +
                                                 crc_log_caption + conversion_figures(4, 1)));
    EXPECT_EQ(read_database(dir.db("skellan.gdb")),
              (Records{{version_record_key, current_crc_version}, {"\0\0\0\0"s, survivor}}));
    EXPECT_FALSE(file_exists(dir.db("skellan.gdx")));
}

}  // namespace
}  // namespace fendlow::test
