// SPDX-License-Identifier: GPL-3.0-or-later
// Which records a run keeps: the same in place and with -r, byte for byte.
#include <gtest/gtest.h>

#include <limits>

#include "reorgfendlow_fixture.h"

namespace fendlow::test {
namespace {

// An ID database that holds every kind of record on both sides of the
// boundary of the default 14 days.
struct IdDatabase {
    // The two states a test compares: before is written to disk, after is what a pass must leave.
    // Only the DB_LastReorg stamp still differs, and the test sets that itself.
    Records before, after;
    // Expected log figures, counted along with the records: 9 retained and 7 removed, the version
    // and DB_LastReorg records included among the retained.
    int retained = 0, removed = 0;

    // Each key may be passed once only, to keep or to lose. A repeat would overwrite the record
    // but count it a second time, and the figures would no longer match the log.
    void keep(const std::string& key, const std::string& value)
    {
        before[key] = value;
        after[key] = value;
        ++retained;
    }
    void lose(const std::string& key, const std::string& value)
    {
        before[key] = value;
        ++removed;
    }

    IdDatabase()
    {
        // The program reads the clock itself, a little later than this, so its cutoff lies
        // slightly after this boundary. The records next to the boundary stand an hour off it,
        // which absorbs that delay.
        const std::int64_t boundary = clock_now() - 14 * one_day;
        const std::string crosspost = "#A1@X#DE.TEST#B2@Y#DE.ALT#C3@Z";
        keep(version_record_key, version_value(id_db_version));
        keep(last_reorg_record_key, last_reorg_value(today() - 30));  // replaced below
        keep("<inside@NEWS.EXAMPLE>", stamped(boundary + one_hour));
        lose("<outside@NEWS.EXAMPLE>", stamped(boundary - one_hour));
        lose("<ancient@NEWS.EXAMPLE>", stamped(1));
        lose("<zero@NEWS.EXAMPLE>", stamped(0));
        keep("<future@NEWS.EXAMPLE>", stamped(clock_now() + 365 * one_day));
        // The stamp is unsigned: 0x80000001 is 2147483649, a time in 2038, and stays. Read as a
        // signed 32-bit number it would be negative and the record would be lost as expired.
        keep("<top.bit@NEWS.EXAMPLE>", stamped(0x80000001));
        // The pair of cross-posted records shows that a long list of ids changes nothing: the
        // stamp alone decides.
        keep("<cross.new@NEWS.EXAMPLE>", stamped(clock_now() - one_hour, crosspost));
        lose("<cross.old@NEWS.EXAMPLE>", stamped(boundary - one_day, crosspost));
        // Two bytes are too few for a 32-bit stamp. A record whose age cannot be told is kept, and
        // counted as retained.
        keep("<no.stamp@NEWS.EXAMPLE>", std::string("\x01\x02", 2));
        // Keys that cannot stand as one line; the shorter keys that a cut
        // line would name must stay.
        keep("<cut", stamped(clock_now()));
        // The explicit length carries the key past its NUL. Built from the literal alone, the
        // string would end there and be "<cut", the very record that has to stay.
        lose(std::string("<cut\0here@NEWS.EXAMPLE>", 22), stamped(1));
        lose("<cut\nhere@NEWS.EXAMPLE>", stamped(1));
        // Beyond the sizes the linker writes.
        keep("<" + std::string(1000, 'k') + "@BIG>", stamped(clock_now(), std::string(10000, 'v')));
        lose("<" + std::string(1000, 'l') + "@BIG>", stamped(1, std::string(10000, 'v')));
    }
};

// One way of running the program. The closing text is what the log shows after the figures of each
// pass that was carried out: nothing in place, a success line after a rebuild.
struct Mode {
    const char* name;
    std::vector<std::string> args;
    const char* closing;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in its
// messages; without it a parameter appears as a dump of its bytes.
void PrintTo(const Mode& m, std::ostream* os)
{
    *os << m.name;
}

class ExpiryMode : public ReorgRun, public testing::WithParamInterface<Mode> {};

TEST_P(ExpiryMode, KeepsExactlyTheRecordsInsideTheRetention)
{
    // Built once per test, so that the records written, those expected and the two counts all come
    // from the same reading of the clock.
    const IdDatabase data;
    write_database(db("fendlow.gdb"), data.before);

    const auto result = run(GetParam().args);

    EXPECT_EQ(result.status, 0);
    Records expected = data.after;
    // The 30 day old stamp was counted as a retained record, but its value is replaced by today's
    // day number at the end of the pass.
    expected[last_reorg_record_key] = last_reorg_value(today());
    EXPECT_EQ(read_database(db("fendlow.gdb")), expected);
    EXPECT_EQ(log(), log_head() + reorg_figures(data.retained, data.removed) + GetParam().closing + log_end);
    // The rebuild works in fendlow.gdx, which must be gone after success; in place it must not
    // appear at all.
    EXPECT_FALSE(file_exists(db("fendlow.gdx")));
    // There was no CRC database to begin with. Its absence is no error, the log has no caption for
    // it, and the run must not create one.
    EXPECT_FALSE(file_exists(db("skellan.gdb")));
}

// A CRC database is judged by its own retention (-f), its keys by number.
TEST_P(ExpiryMode, CrcDatabaseKeepsItsOwnRetention)
{
    const std::int64_t now = clock_now();
    write_database(db("fendlow.gdb"),
                   {{version_record_key, version_value(id_db_version)}, {"<two.days@A>", stamped(now - 2 * one_day)}});
    // None of these keys decides anything by its form: the five-byte key is no CRC key, yet its
    // fresh stamp keeps it.
    const Records kept{{version_record_key, version_value(crc_db_version)},
                       {crc_key_bytes(0x12345678u), stamped(now - one_hour)},
                       {std::string("\x01\x02\x03\x04\x05", 5), stamped(now)}};
    Records before = kept;
    // Two days is past the CRC limit of 1 day but well inside the 100 days given for IDs, so
    // mixing up the two limits would show in either database.
    before[crc_key_bytes(0x00ABCDEFu)] = stamped(now - 2 * one_day);
    before[crc_key_bytes(0xFFFFFFFFu)] = stamped(now - 2 * one_day);
    before[crc_key_bytes(0u)] = stamped(0);
    // These are the digits of 0x00ABCDEF in reverse byte order without the zero byte. It has to go
    // as a record of its own, next to the four-byte key, which makes four removals in all.
    before[std::string("\xEF\xCD\xAB", 3)] = stamped(now - 2 * one_day);  // not 4 bytes
    write_database(db("skellan.gdb"), before);

    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"-t", "100", "-f", "1"});
    const auto result = run(args);

    EXPECT_EQ(result.status, 0);
    Records expected = kept;
    expected[last_reorg_record_key] = last_reorg_value(today());
    EXPECT_EQ(read_database(db("skellan.gdb")), expected);
    EXPECT_EQ(read_database(db("fendlow.gdb")).count("<two.days@A>"), 1u);
    // The ID pass retains the version and the two-day record (2, 0). The CRC pass retains the
    // three in kept and removes four (3, 4). Neither database had a DB_LastReorg record yet, so
    // neither figure includes one.
    EXPECT_EQ(log(), log_head("db/", "100 und 1") + reorg_figures(2, 0) + GetParam().closing + crc_caption +
                         reorg_figures(3, 4) + GetParam().closing + log_end);
    EXPECT_FALSE(file_exists(db("skellan.gdx")));
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Both, ExpiryMode,
                         testing::Values(Mode{"InPlace", {"-d", "db"}, ""},
                                         Mode{"Rebuild", {"-d", "db", "-r"}, "Reorganisation erfolgreich\n"}),
                         [](const testing::TestParamInfo<Mode>& p) { return std::string(p.param.name); });

// An offset that stands for the stamp 0 rather than a time relative to now.
constexpr std::int64_t stamp_zero = std::numeric_limits<std::int64_t>::min();

// The marker needs its own branch. Added to now and cut to 32 bits, the smallest 64-bit number
// contributes only zero bits, and the result would be the stamp now instead of 0.
std::string stamped_at(std::int64_t offset, std::int64_t now)
{
    return stamped(offset == stamp_zero ? 0 : now + offset);
}

// One value for -t and the stamps on either side of its cutoff. The days are text because the
// spelling matters too, as in "0001".
struct Retention {
    const char* name;
    const char* days;
    std::vector<std::int64_t> kept_offsets;  // stamps relative to now that stay
    std::vector<std::int64_t> lost_offsets;  // and those that go
};

void PrintTo(const Retention& r, std::ostream* os)
{
    *os << r.name;
}

class RetentionDays : public ReorgRun, public testing::WithParamInterface<Retention> {};

TEST_P(RetentionDays, DecidesWhatStays)
{
    const std::int64_t now = clock_now();
    const Retention& r = GetParam();
    Records before{{version_record_key, version_value(id_db_version)}};
    Records expected = before;
    for (const auto offset : r.kept_offsets) {
        // The offset is part of the key, so the offsets within one list must differ or two records
        // would fall together.
        const std::string key = "<kept" + std::to_string(offset) + "@A>";
        before[key] = expected[key] = stamped_at(offset, now);
    }
    // Entered in before only; a lost record that survives the run turns up as a surplus in the
    // comparison.
    for (const auto offset : r.lost_offsets)
        before["<lost" + std::to_string(offset) + "@A>"] = stamped_at(offset, now);
    write_database(db("fendlow.gdb"), before);

    EXPECT_EQ(run({"-d", "db", "-t", r.days}).status, 0);

    expected[last_reorg_record_key] = last_reorg_value(today());
    EXPECT_EQ(read_database(db("fendlow.gdb")), expected);
}

// With "0" the cutoff is the present, so only future stamps stay. "0001" is one day: an hour old
// stays, 25 hours old goes. 2147483647 days are about 1.9e14 seconds, far more than 32 bits hold,
// so a cutoff calculated in 32 bits would wrap.
INSTANTIATE_TEST_SUITE_P(
    Table, RetentionDays,
    testing::Values(
        // 100 years reach back before 1970: nothing expires, not even stamp 0.
        Retention{"HundredYears", "36500", {stamp_zero, -20000 * one_day, -one_hour, one_day}, {}},
        Retention{"Zero", "0", {one_hour, 400 * one_day}, {stamp_zero, -one_hour}},
        Retention{"LeadingZeros", "0001", {-one_hour, one_hour}, {stamp_zero, -one_day - one_hour}},
        Retention{"LargestInt", "2147483647", {stamp_zero, -20000 * one_day, one_day}, {}}),
    [](const testing::TestParamInfo<Retention>& p) { return std::string(p.param.name); });

TEST_F(ReorgRun, RebuildReplacesALeftoverTemporaryDatabase)
{
    const std::int64_t now = clock_now();
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}, {"<new@A>", stamped(now)}});
    // The leftover record has a fresh stamp, so age would not remove it: had the rebuild added to
    // the old file, it would appear in the result.
    write_database(db("fendlow.gdx"), {{"<stale@A>", stamped(now)}});

    EXPECT_EQ(run({"-d", "db", "-r"}).status, 0);

    const Records expected{{version_record_key, version_value(id_db_version)},
                           {"<new@A>", stamped(now)},
                           {last_reorg_record_key, last_reorg_value(today())}};
    EXPECT_EQ(read_database(db("fendlow.gdb")), expected);
    EXPECT_FALSE(file_exists(db("fendlow.gdx")));
}

// The first pass counts the version record only, the next one the stamp too.
TEST_F(ReorgRun, TheStampCountsFromTheSecondPassOn)
{
    write_database(db("fendlow.gdb"), {{version_record_key, version_value(id_db_version)}});
    EXPECT_EQ(run({"-d", "db"}).status, 0);
    EXPECT_EQ(log(), log_head() + reorg_figures(1, 0) + log_end);
    // The layout is spelled out here, not built with last_reorg_value: four 0xFF bytes, then the
    // day number since 1970 as decimal text.
    EXPECT_EQ(hex_bytes(read_database(db("fendlow.gdb")).at(last_reorg_record_key)),
              hex_bytes("\xff\xff\xff\xff" + std::to_string(today())));

    EXPECT_EQ(run({"-d", "db", "-r"}).status, 0);
    EXPECT_EQ(log(), log_head() + reorg_figures(2, 0) + "Reorganisation erfolgreich\n" + log_end);
}

// A deletion that finds its key gone is logged and the pass goes on; one
// that the library cannot write ends the pass with the database as it was.
TEST_F(ReorgRun, ADeletionThatFailsIsLoggedOrEndsThePass)
{
    Records records{{std::string(version_key), version_value(id_db_version)}};
    // Of m0 to m100 the first 71 are expired and 30 are fresh. With the version record, 31 are to
    // be retained.
    for (int i = 0; i < 101; ++i)
        records["m" + std::to_string(i) + "@X"] = stamped(i < 71 ? 1000 : clock_now());
    write_database(db("fendlow.gdb"), records);

    const ProgramResult gone = run({"-d", "db"}, fault_env("delete:gone:5"));
    EXPECT_EQ(gone.status, 0) << log();
    EXPECT_NE(log().find(" nicht geloescht\n"), std::string::npos) << log();
    const Records after = read_database(db("fendlow.gdb"));
    EXPECT_EQ(after.size(), 101u - 70u + 2u) << "70 deleted, the one not found stays; the version and DB_LastReorg";
    // The removed figure counts the records judged expired, not the deletions that worked: it says
    // 71 although one of them is still there.
    EXPECT_NE(log().find(reorg_figures(31, 71)), std::string::npos) << log();

    // The first run changed the database, so the second fault needs the full set of records again.
    write_database(db("fendlow.gdb"), records);
    const std::string before = read_file(db("fendlow.gdb"));
    const ProgramResult failed = run({"-d", "db"}, fault_env("delete:io:5"));
    EXPECT_EQ(failed.status, 2) << log();
    EXPECT_NE(log().find("Fehler beim Schreiben von db/fendlow.gdb: "), std::string::npos) << log();
    // The file's bytes are compared, not its records: neither an earlier deletion of the same pass
    // nor a new DB_LastReorg may show.
    EXPECT_EQ(read_file(db("fendlow.gdb")), before);

    // and the next pass deletes them all
    EXPECT_EQ(run({"-d", "db"}).status, 0) << log();
    // 32 records: the 30 fresh ones, the version and DB_LastReorg.
    EXPECT_EQ(read_database(db("fendlow.gdb")).size(), 101u - 71u + 2u);
}

}  // namespace
}  // namespace fendlow::test
