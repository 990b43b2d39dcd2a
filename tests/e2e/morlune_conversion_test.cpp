// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of the ID database, its refusals and what it leaves on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "db/gdbm_file.h"
#include "e2e/morlune_support.h"

namespace fendlow::test {
namespace {

using namespace std::string_literals;

// Drives morlune over ID databases of the older layout and checks the converted records, the log
// figures and the files left behind. The table id_records pairs each old value with its expected
// new one; write_old_id_database turns it into the input and converted_id_records into the
// expected result, so a new row serves several tests at once. The remaining tests cover refused
// databases, a temporary database that is left over or cannot be made, and the progress display.
// Where no conversion happens, the original has to stay the same byte for byte.
struct OldRecord {
    const char* key;  // without its 0 byte
    std::string old_value;
    std::optional<std::string> new_value;  // nullopt: dropped
};

// The number before the first hash becomes four bytes, lowest first, and the rest is kept as text:
// \"12#x#y\" gives 0c 00 00 00 and \"x#y\". An empty number gives 0, -5 gives fb ff ff ff, and
// 4294967296, too large for 32 bits, gives ff ff ff ff. A 0 byte ends the old text, so \"7\\0#A\"
// has no hash and is dropped like \"abc\". The s suffix keeps embedded 0 bytes in the literals.
const std::vector<OldRecord> id_records{
    {"<a@X>", "780000000#ABC12", "\x00\xdb\x7d\x2e" "ABC12"s},
    {"<b@X>", "#xyz", "\0\0\0\0xyz"s},
    {"<c@X>", "12#x#y", "\x0c\0\0\0x#y"s},
    {"<d@X>", "abc", std::nullopt},
    {"<e@X>", "4294967296#A", "\xff\xff\xff\xff" "A"s},
    {"<f@X>", "-5#A", "\xfb\xff\xff\xff" "A"s},
    {"<g@X>", "123#", "\x7b\0\0\0"s},
    {"<h@X>", "7#A1@B\0"s, "\x07\0\0\0A1@B"s},
    {"<i@X>", "7\0#A"s, std::nullopt},
    {"<j@HOST>", "9##A1@X#DE.TEST#B2@Y", "\x09\0\0\0#A1@X#DE.TEST#B2@Y"s},
};

// The old database of the table, with its version and reorganisation records.
void write_old_id_database(const NightDir& dir)
{
    // The reorganisation record has no counterpart in converted_id_records: it must vanish, and
    // the figures do not count it as deleted.
    Records old{{old_key(last_reorg_key), "-1#9000"}};
    for (const OldRecord& r : id_records)
        old.emplace(old_key(r.key), r.old_value);
    write_old_database(dir.db("fendlow.gdb"), "-1#100", old);
}

// Keys come out without the 0 byte that old_key adds, and rows without a new value are left out.
Records converted_id_records()
{
    Records expected{{version_record_key, current_id_version}};
    for (const OldRecord& r : id_records)
        if (r.new_value)
            expected.emplace(r.key, *r.new_value);
    return expected;
}

TEST(MorluneConversion, OldIdDatabaseIsConvertedRecordByRecordOnce)
{
    NightDir dir;
    write_old_id_database(dir);
    const ProgramResult result = run_morlune(dir, {"-v"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, morlune_banner + "\n\n" + id_screen_caption + done_line);
    // Ten rows less the two without a hash make eight, and the version record brings the converted
    // count to nine.
    EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption + conversion_figures(9, 2)));
    const Records converted = read_database(dir.db("fendlow.gdb"));
    EXPECT_EQ(converted, converted_id_records());
    // Repeats the comparison record by record in hex, so that a failure names the key and shows
    // unprintable bytes. A key that is not expected compares with an empty value.
    for (const auto& [key, value] : converted)
        EXPECT_EQ(hex_bytes(value), hex_bytes(converted_id_records()[key])) << key;
    EXPECT_FALSE(file_exists(dir.db("fendlow.gdx")));

    // The second run must recognise the new version record and leave the file alone, since
    // converting new values again would ruin them.
    const std::string bytes = read_file(dir.db("fendlow.gdb"));
    const ProgramResult again = run_morlune(dir, {"-v"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, morlune_banner + "\n\n" + id_screen_caption + done_line);
    EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption + "Datenbank bereits konvertiert, Abbruch\n"));
    EXPECT_EQ(read_file(dir.db("fendlow.gdb")), bytes);
}

TEST(MorluneConversion, DatabaseOfNothingButItsVersionRecord)
{
    NightDir dir;
    write_old_database(dir.db("fendlow.gdb"), "-1#100", {});
    EXPECT_EQ(run_morlune(dir).status, 0);
    EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption + conversion_figures(1, 0)));
    EXPECT_EQ(read_database(dir.db("fendlow.gdb")), (Records{{version_record_key, current_id_version}}));
}

TEST(MorluneConversion, RefusedDatabasesAreLeftByteForByte)
{
    // Here success selects only the caption's closing line on the screen; the exit status is 0 for
    // every row.
    struct Refusal {
        const char* name;
        Records records;
        const char* message;
        bool success;
    };
    // An already converted database is the one refusal that counts as success. The rows without an
    // old version record are why the test calls write_database directly: write_old_database would
    // add one. Old version 102 is refused, whereas 100 and 101 are converted in other tests.
    const std::vector<Refusal> refusals{
        {"current", {{version_record_key, current_id_version}, {"<a@X>", "\x05\0\0\0A1@B"s}},
         "Datenbank bereits konvertiert, Abbruch\n", true},
        {"later", {{version_record_key, current_crc_version}}, "Neue, unbekannte Datenbankversion, Abbruch\n", false},
        {"short version record", {{version_record_key, "\xff\xff\xff"}}, "Defekte Datenbank, Abbruch\n", false},
        {"no version record", {{old_key("<a@X>"), "5#A1@B"}}, "Defekte Datenbank, Abbruch\n", false},
        {"no hash", {{old_version_record_key, "100"}}, "Defekte Datenbank, Abbruch\n", false},
        {"old version 102", {{old_version_record_key, "-1#102"}, {old_key("<a@X>"), "5#A1@B"}},
         "Falsche Datenbank, Abbruch\n", false},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        NightDir dir;
        write_database(dir.db("fendlow.gdb"), refusal.records);
        const std::string bytes = read_file(dir.db("fendlow.gdb"));
        const ProgramResult result = run_morlune(dir, {"-v"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out,
                  morlune_banner + "\n\n" + id_screen_caption + (refusal.success ? done_line : failed_line));
        EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption + refusal.message));
        EXPECT_EQ(read_file(dir.db("fendlow.gdb")), bytes);
        EXPECT_FALSE(file_exists(dir.db("fendlow.gdx")));
    }
}

TEST(MorluneConversion, LeftoverTemporaryDatabaseIsEmptiedAndReused)
{
    NightDir dir;
    write_old_id_database(dir);
    // If the leftover were merely opened and added to, <z@X> would turn up in the result.
    write_database(dir.db("fendlow.gdx"), {{"<z@X>", "\x01\0\0\0Z1@Z"s}, {version_record_key, current_crc_version}});
    EXPECT_EQ(run_morlune(dir).status, 0);
    EXPECT_EQ(read_database(dir.db("fendlow.gdb")), converted_id_records());
    EXPECT_FALSE(file_exists(dir.db("fendlow.gdx")));
}

// A conversion whose temporary database cannot be made leaves the database
// as it was, so that the next run converts it.
TEST(MorluneConversion, FailedConversionLeavesTheOriginalForTheNextRun)
{
    {
        NightDir dir;
        write_old_id_database(dir);
        const std::string bytes = read_file(dir.db("fendlow.gdb"));
        // A directory under the temporary name makes creating the file fail whatever rights the
        // user has.
        ASSERT_EQ(::mkdir((dir.db("fendlow.gdx")).c_str(), 0755), 0);
        const ProgramResult result = run_morlune(dir, {"-v"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, morlune_banner + "\n\n" + id_screen_caption + failed_line);
        EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption +
                                                                 "Die tempor\x84re Datenbank kann nicht erzeugt werden\n"));
        EXPECT_EQ(read_file(dir.db("fendlow.gdb")), bytes);

        ASSERT_EQ(::rmdir((dir.db("fendlow.gdx")).c_str()), 0);
        EXPECT_EQ(run_morlune(dir).status, 0);
        EXPECT_EQ(read_database(dir.db("fendlow.gdb")), converted_id_records());
    }
    {
        NightDir dir;
        write_old_id_database(dir);
        const std::string bytes = read_file(dir.db("fendlow.gdb"));
        write_database(dir.db("fendlow.gdx"), {});
        // gdbm admits one writer at a time, so holding this one open makes morlune fail at opening
        // an existing file, with a different message from the case above.
        GdbmFile writer = GdbmFile::open(dir.db("fendlow.gdx"), GDBM_WRITER);
        ASSERT_TRUE(writer.is_open());
        EXPECT_EQ(run_morlune(dir).status, 0);
        EXPECT_EQ(log_of(dir),
                  morlune_log(dir.db(""),
                              id_log_caption + "Die tempor\x84re Datenbank kann nicht zum Schreiben erzeugt werden\n"));
        EXPECT_EQ(read_file(dir.db("fendlow.gdb")), bytes);

        // The lock has to go before the next run, which then converts the untouched original.
        writer.close();
        EXPECT_EQ(run_morlune(dir).status, 0);
        EXPECT_EQ(read_database(dir.db("fendlow.gdb")), converted_id_records());
    }
}

TEST(MorluneConversion, SpinnerTurnsEvery64RecordsRead)
{
    NightDir dir;
    Records old{{old_key(last_reorg_key), "-1#9000"}};
    // 128 is twice 64, so the spinner turns exactly twice; each turn steps back over the character
    // before it.
    for (int i = 0; i < 128; ++i)
        old.emplace(old_key("<" + std::to_string(i) + "@X>"), "5#A1@B");
    write_old_database(dir.db("fendlow.gdb"), "-1#101", old);
    const ProgramResult result = run_morlune(dir, {"-v"});
    // The version and reorganisation records are not read: 128 keys, two turns.
    EXPECT_EQ(result.out, morlune_banner + "\n\n" + id_screen_caption + "\b|\b/" + done_line);
    // The 128 records and the version record make 129; the reorganisation record appears in
    // neither figure.
    EXPECT_EQ(log_of(dir), morlune_log(dir.db(""), id_log_caption + conversion_figures(129, 0)));
}

}  // namespace
}  // namespace fendlow::test
