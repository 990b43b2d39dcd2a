// SPDX-License-Identifier: GPL-3.0-or-later
// Builds an ID database for the reorganiser's benchmark.
//
//   records_db SEED RECORDS DB
//
// DB gets its version record "150" and RECORDS Message records of the
// current layout (key a Message-ID, value a time stamp and a Maus ID);
// about half of them are stamped 30 days ago, the others a day ago, in
// random order, so that an expiry pass with a retention of 14 days removes
// half of the database.

#include <gdbm.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SEED RECORDS DB\n", argv[0]);
        return 2;
    }
    const std::uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t records = std::strtoull(argv[2], nullptr, 10);
    GDBM_FILE db = gdbm_open(argv[3], 1024, GDBM_NEWDB | GDBM_FAST | GDBM_NOMMAP, 0664, nullptr);
    if (db == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[3], gdbm_strerror(gdbm_errno));
        return 1;
    }
    int cache = 100;
    gdbm_setopt(db, GDBM_CACHESIZE, &cache, sizeof cache);
    if (gdbm_store(db, as_datum("DB_Version"), as_datum("\xFF\xFF\xFF\xFF" "150"), GDBM_REPLACE) != 0)
        return 1;

    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    bench::Random r(seed);
    std::string value;
    for (std::uint64_t i = 0; i < records; ++i) {
        std::string key = bench::message_id(seed, 0, i);
        for (std::size_t at = key.find('@'); at < key.size(); ++at)
            if (key[at] >= 'a' && key[at] <= 'z')
                key[at] = static_cast<char>(key[at] - 'a' + 'A');
        value.clear();
        append_le32(value, now - (r.chance(0.5) ? 30u : 1u) * 86400u);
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
