// SPDX-License-Identifier: GPL-3.0-or-later
// Builds an ID database for the benchmarks.
//
//   records_db [--block-size N] [--cache N] [--from K] SEED RECORDS DB
//
// DB gets its version record "150" and RECORDS Message records of the
// current layout (key a Message-ID of the first file of the generator's
// series, value a time stamp and a Maus ID); about half of them are
// stamped 30 days ago, the others a day ago, in random order, so that an
// expiry pass with a retention of 14 days removes half of the database.
//
// With --from K the database already holds the records 0 to K-1 of the
// same seed (an earlier call with RECORDS K), and only the records K to
// RECORDS-1 are added: a series of growing databases is built once, each
// size from the one before.  --block-size (default 1024) is the block size
// of a new file; an existing one keeps its own.  --cache (default 100) is
// the library's bucket cache while building: it changes nothing in the
// file, and a large one builds a large database faster.

#include <gdbm.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "synthetic.h"

namespace {

datum as_datum(std::string_view bytes)
{
    return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

void append_le32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

[[noreturn]] void usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--block-size N] [--cache N] [--from K] SEED RECORDS DB\n", program);
    std::exit(2);
}

// The stamp of record i: a random choice of its own, so that a database
// grown in steps holds the same values as one built at once.
std::uint32_t stamp_of(std::uint64_t seed, std::uint64_t i, std::uint32_t now)
{
    bench::Random r = bench::article_random(seed, 0, i, 5);
    return now - (r.chance(0.5) ? 30u : 1u) * 86400u;
}

}  // namespace

int main(int argc, char* argv[])
{
    int block_size = 1024;
    int cache = 100;
    std::uint64_t from = 0;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--block-size") == 0 && arg + 1 < argc)
            block_size = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "--cache") == 0 && arg + 1 < argc)
            cache = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "--from") == 0 && arg + 1 < argc)
            from = std::strtoull(argv[++arg], nullptr, 10);
        else
            usage(argv[0]);
    }
    if (argc - arg != 3)
        usage(argv[0]);
    const std::uint64_t seed = std::strtoull(argv[arg], nullptr, 10);
    const std::uint64_t records = std::strtoull(argv[arg + 1], nullptr, 10);
    const char* path = argv[arg + 2];

    struct stat status;
    const bool grow = from > 0 && ::stat(path, &status) == 0;
    if (from > 0 && !grow) {
        std::fprintf(stderr, "%s: --from %llu needs the database of %llu records\n", path,
                     static_cast<unsigned long long>(from), static_cast<unsigned long long>(from));
        return 1;
    }
    GDBM_FILE db = gdbm_open(path, block_size, (grow ? GDBM_WRITER : GDBM_NEWDB) | GDBM_FAST | GDBM_NOMMAP, 0664,
                             nullptr);
    if (db == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path, gdbm_strerror(gdbm_errno));
        return 1;
    }
    gdbm_setopt(db, GDBM_CACHESIZE, &cache, sizeof cache);
    if (!grow && gdbm_store(db, as_datum("DB_Version"), as_datum("\xFF\xFF\xFF\xFF" "150"), GDBM_REPLACE) != 0)
        return 1;

    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    std::string value;
    for (std::uint64_t i = from; i < records; ++i) {
        std::string key = bench::message_id(seed, 0, i);
        for (std::size_t at = key.find('@'); at < key.size(); ++at)
            if (key[at] >= 'a' && key[at] <= 'z')
                key[at] = static_cast<char>(key[at] - 'a' + 'A');
        value.clear();
        append_le32(value, stamp_of(seed, i, now));
        value.push_back('A');
        value += std::to_string(10000000 + i);
        value += "@GW1";
        if (gdbm_store(db, as_datum(key), as_datum(value), GDBM_REPLACE) != 0) {
            std::fprintf(stderr, "store: %s\n", gdbm_strerror(gdbm_errno));
            return 1;
        }
    }
    return gdbm_close(db) == 0 ? 0 : 1;
}
