// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the reorganiser: the least work any expiry pass over a
// database must do, to hold reorgfendlow's time against.
//
//   floor_reorg [--nommap] [--new-map | --new-nommap | --new-map-limit BYTES] [--cache N] [--block-size N] [-r] DB DAYS
//
// In place: one scan with gdbm_firstkey/gdbm_nextkey and a fetch of every
// value, the keys of the records stamped before the cut-off collected in
// memory, then deleted.  With -r: the same scan, every record that stays
// stored into a new database (DB with its last character replaced by 'x'),
// which then replaces DB.  Both end by storing the DB_LastReorg record.
// The databases are opened with GDBM_FAST; --nommap adds GDBM_NOMMAP,
// --cache sets a bounded cache of N buckets (else the library's default).
// The new database of -r gets block size 1024, or N with --block-size, and
// is written as the rebuild writes it (src/db/temporary_database.cpp):
// without the mapping below blocks of 4096 bytes, mapped from 4096 on.
// --new-map maps it at every block size, --new-nommap never,
// --new-map-limit keeps it mapped only while its file is at most BYTES long.

#include <gdbm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "mapping.h"

namespace {

constexpr const char* usage =
    "usage: floor_reorg [--nommap] [--new-map | --new-nommap | --new-map-limit BYTES] [--cache N] [--block-size N] "
    "[-r] DB DAYS";

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "floor_reorg: %s\n", what);
    std::exit(1);
}

datum as_datum(std::string_view bytes)
{
    return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

GDBM_FILE open_database(const std::string& path, int flags, int cache, int block_size)
{
    GDBM_FILE db = gdbm_open(path.c_str(), block_size, flags | GDBM_FAST, 0664, nullptr);
    if (db == nullptr)
        die(gdbm_strerror(gdbm_errno));
    if (cache > 0 && gdbm_setopt(db, GDBM_CACHESIZE, &cache, sizeof cache) != 0)
        die("cache size");
    return db;
}

std::uint32_t stamp_of(const datum& value)
{
    if (value.dsize < 4)
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(value.dptr);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string last_reorg_value(std::uint32_t now)
{
    return std::string("\xFF\xFF\xFF\xFF") + std::to_string(now / 86400u);
}

}  // namespace

int main(int argc, char* argv[])
{
    int extra = 0;
    int new_extra = 0;
    bool new_mapping_chosen = false;
    long long new_map_limit = 0;
    int cache = 0;
    int block_size = 1024;
    bool rebuild = false;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--nommap") == 0)
            extra |= GDBM_NOMMAP;
        else if (std::strcmp(argv[arg], "--new-map") == 0)
            new_mapping_chosen = true;
        else if (std::strcmp(argv[arg], "--new-nommap") == 0) {
            new_extra |= GDBM_NOMMAP;
            new_mapping_chosen = true;
        } else if (std::strcmp(argv[arg], "--new-map-limit") == 0 && arg + 1 < argc) {
            new_map_limit = std::atoll(argv[++arg]);
            new_mapping_chosen = true;
        }
        else if (std::strcmp(argv[arg], "--cache") == 0 && arg + 1 < argc)
            cache = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "--block-size") == 0 && arg + 1 < argc)
            block_size = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "-r") == 0)
            rebuild = true;
        else
            die(usage);
    }
    if (argc - arg != 2)
        die(usage);
    if (!new_mapping_chosen && block_size < 4096)
        new_extra |= GDBM_NOMMAP;
    const std::string path = argv[arg];
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t cutoff = now - static_cast<std::uint32_t>(std::atoi(argv[arg + 1])) * 86400u;

    GDBM_FILE db = open_database(path, GDBM_WRITER | extra, cache, block_size);
    datum version = gdbm_fetch(db, as_datum("DB_Version"));
    if (version.dptr == nullptr)
        die("no version record");
    std::free(version.dptr);

    std::string temp_path;
    GDBM_FILE temp = nullptr;
    if (rebuild) {
        temp_path = path;
        temp_path.back() = 'x';
        temp = open_database(temp_path, GDBM_NEWDB | extra | new_extra, cache, block_size);
    }

    // Expired keys one after another, each behind its length.
    std::vector<char> expired;
    long kept = 0, removed = 0;
    for (datum key = gdbm_firstkey(db); key.dptr != nullptr;) {
        datum value = gdbm_fetch(db, key);
        if (value.dptr != nullptr) {
            if (stamp_of(value) < cutoff) {
                ++removed;
                if (!rebuild) {
                    const auto size = static_cast<std::uint16_t>(key.dsize);
                    expired.insert(expired.end(), reinterpret_cast<const char*>(&size),
                                   reinterpret_cast<const char*>(&size) + sizeof size);
                    expired.insert(expired.end(), key.dptr, key.dptr + key.dsize);
                }
            } else {
                ++kept;
                if (rebuild && gdbm_store(temp, key, value, GDBM_REPLACE) != 0)
                    die("store into the new database");
                if (rebuild && new_map_limit > 0 && (kept & 1023) == 0)
                    bench::limit_mapping(temp, new_map_limit);
            }
            std::free(value.dptr);
        }
        datum next = gdbm_nextkey(db, key);
        std::free(key.dptr);
        key = next;
    }

    const std::string stamp = last_reorg_value(now);
    if (rebuild) {
        if (gdbm_store(temp, as_datum("DB_LastReorg"), as_datum(stamp), GDBM_REPLACE) != 0)
            die("store the stamp");
        if (gdbm_close(db) != 0 || gdbm_close(temp) != 0)
            die("gdbm_close");
        ::unlink(path.c_str());
        if (std::rename(temp_path.c_str(), path.c_str()) != 0)
            die("rename");
    } else {
        for (std::size_t at = 0; at < expired.size();) {
            std::uint16_t size;
            std::memcpy(&size, expired.data() + at, sizeof size);
            at += sizeof size;
            if (gdbm_delete(db, datum{expired.data() + at, size}) != 0)
                die("delete");
            at += size;
        }
        if (gdbm_store(db, as_datum("DB_LastReorg"), as_datum(stamp), GDBM_REPLACE) != 0)
            die("store the stamp");
        if (gdbm_close(db) != 0)
            die("gdbm_close");
    }
    std::printf("%ld kept, %ld removed\n", kept, removed);
    return 0;
}
