// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the linker: the least work that any linker must do on an
// outfile, to hold fendlow's time against.
//
//   floor_link [--nommap | --map-limit BYTES] [--block-size N] [--cache N]
//              [--fetch-first] [--crc CRCDB] DB INPUT OUTPUT
//
// Streams INPUT into OUTPUT through two 32 KB buffers with read/write,
// drops CR and ends every line with CR LF.  Per message (at its first ':'
// or '>' line, or at the next '#' line) one gdbm_store with GDBM_INSERT of
// the Message-ID and one gdbm_fetch of the reference, writing a chain line
// when it is found; with --crc also one store of the CRC record (CRC-32 of
// the Message-ID's local part) into CRCDB.  The databases are opened like
// fendlow's: GDBM_WRITER (GDBM_NEWDB with its version record when missing)
// with GDBM_FAST, a cache of 100 buckets (--cache N: N buckets), a new
// file with block size 1024 (--block-size N: N bytes); --nommap
// adds GDBM_NOMMAP; --map-limit keeps a database mapped only while its
// file is at most BYTES long, as fendlow does (opened without the mapping
// when larger, the mapping turned off every 700 messages or so once the
// file has grown past it).  --fetch-first looks the reference up before
// the stores.

#include <fcntl.h>
#include <gdbm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "mapping.h"

namespace {

constexpr std::size_t buffer_size = 32768;
constexpr const char* usage =
    "usage: floor_link [--nommap | --map-limit BYTES] [--block-size N] [--cache N] [--fetch-first] [--crc CRCDB] DB "
    "INPUT OUTPUT";

struct Settings {
    int extra_flags = 0;
    long long map_limit = 0;
    int block_size = 1024;
    int cache = 100;
    bool fetch_first = false;
};

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "floor_link: %s\n", what);
    std::exit(1);
}

datum as_datum(std::string_view bytes)
{
    return datum{const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())};
}

GDBM_FILE open_database(const char* path, const char* version, const Settings& settings)
{
    struct stat status;
    const bool exists = ::stat(path, &status) == 0;
    int extra_flags = settings.extra_flags;
    if (settings.map_limit > 0 && exists && status.st_size > settings.map_limit)
        extra_flags |= GDBM_NOMMAP;
    GDBM_FILE db = gdbm_open(path, settings.block_size, (exists ? GDBM_WRITER : GDBM_NEWDB) | GDBM_FAST | extra_flags,
                             0664, nullptr);
    if (db == nullptr)
        die(gdbm_strerror(gdbm_errno));
    int cache = settings.cache;
    if (gdbm_setopt(db, GDBM_CACHESIZE, &cache, sizeof cache) != 0)
        die("cache size");
    if (!exists) {
        std::string value("\xFF\xFF\xFF\xFF");
        value += version;
        if (gdbm_store(db, as_datum("DB_Version"), as_datum(value), GDBM_REPLACE) != 0)
            die("version record");
    }
    return db;
}

class Output {
public:
    explicit Output(int fd) : fd_(fd) {}
    void put(const char* bytes, std::size_t count)
    {
        while (count > 0) {
            if (used_ == buffer_size)
                flush();
            const std::size_t chunk = count < buffer_size - used_ ? count : buffer_size - used_;
            std::memcpy(buffer_ + used_, bytes, chunk);
            used_ += chunk;
            bytes += chunk;
            count -= chunk;
        }
    }
    void put_line(std::string_view text)
    {
        put(text.data(), text.size());
        put("\r\n", 2);
    }
    void flush()
    {
        if (used_ != 0 && ::write(fd_, buffer_, used_) != static_cast<ssize_t>(used_))
            die("write");
        used_ = 0;
    }

private:
    int fd_;
    std::size_t used_ = 0;
    char buffer_[buffer_size];
};

// Message-IDs are keys with upper-case letters from the first '@' on.
void set_id(std::string& field, std::string_view text)
{
    field.assign(text);
    const auto at = field.find('@');
    if (at == std::string::npos)
        return;
    for (std::size_t i = at; i < field.size(); ++i)
        if (field[i] >= 'a' && field[i] <= 'z')
            field[i] = static_cast<char>(field[i] - 'a' + 'A');
}

struct Linker {
    GDBM_FILE db = nullptr;
    GDBM_FILE crc_db = nullptr;
    long long map_limit = 0;
    bool fetch_first = false;
    unsigned messages = 0;
    Output* out = nullptr;
    std::string value;
    std::string maus_id, group, message_id, reference, chain;
    bool pending = false;

    void process()
    {
        if (!pending || group.empty())
            return;
        pending = false;
        if (map_limit > 0 && (++messages & 1023u) == 0) {
            bench::limit_mapping(db, map_limit);
            bench::limit_mapping(crc_db, map_limit);
        }
        if (fetch_first) {
            resolve();
            store();
        } else {
            store();
            resolve();
        }
    }

    void store()
    {
        value.resize(4);
        value += maus_id;
        if (!message_id.empty())
            gdbm_store(db, as_datum(message_id), as_datum(value), GDBM_INSERT);
        if (crc_db == nullptr)
            return;
        const auto at = message_id.find('@');
        if (at == std::string::npos)
            return;
        const auto crc = static_cast<std::uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(message_id.data()), static_cast<uInt>(at)));
        if (crc == 0)
            return;
        char key[4];
        for (int i = 0; i < 4; ++i)
            key[i] = static_cast<char>(crc >> (8 * i));
        gdbm_store(crc_db, datum{key, 4}, as_datum(value), GDBM_INSERT);
    }

    void resolve()
    {
        if (reference.empty())
            return;
        datum found = gdbm_fetch(db, as_datum(reference));
        if (found.dptr == nullptr)
            return;
        // The Maus ID: the single form, or the default ID of the crosspost form.
        std::string_view text(found.dptr, static_cast<std::size_t>(found.dsize));
        text.remove_prefix(text.size() < 4 ? text.size() : 4);
        if (!text.empty() && text.front() == '#')
            text = text.substr(1, text.find('#', 1) - 1);
        chain.clear();
        chain.push_back('-');
        chain.append(text);
        std::free(found.dptr);
        out->put_line(chain);
    }

    void line(std::string_view text)
    {
        if (!text.empty()) {
            switch (text.front()) {
            case '#':
                process();
                maus_id.assign(text.substr(1));
                group.clear();
                message_id.clear();
                reference.clear();
                pending = true;
                break;
            case ':':
            case '>':
                process();
                break;
            case 'G':
                group.assign(text.substr(1));
                break;
            case 'I':
                set_id(message_id, text.substr(1));
                break;
            case 'R':
                set_id(reference, text.substr(1));
                break;
            default:
                break;
            }
        }
        out->put_line(text);
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    Settings settings;
    const char* crc_path = nullptr;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--nommap") == 0)
            settings.extra_flags |= GDBM_NOMMAP;
        else if (std::strcmp(argv[arg], "--map-limit") == 0 && arg + 1 < argc)
            settings.map_limit = std::atoll(argv[++arg]);
        else if (std::strcmp(argv[arg], "--block-size") == 0 && arg + 1 < argc)
            settings.block_size = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "--cache") == 0 && arg + 1 < argc)
            settings.cache = std::atoi(argv[++arg]);
        else if (std::strcmp(argv[arg], "--fetch-first") == 0)
            settings.fetch_first = true;
        else if (std::strcmp(argv[arg], "--crc") == 0 && arg + 1 < argc)
            crc_path = argv[++arg];
        else
            die(usage);
    }
    if (argc - arg != 3)
        die(usage);

    Linker linker;
    linker.map_limit = settings.map_limit;
    linker.fetch_first = settings.fetch_first;
    linker.db = open_database(argv[arg], "150", settings);
    if (crc_path != nullptr)
        linker.crc_db = open_database(crc_path, "151", settings);
    const int in = ::open(argv[arg + 1], O_RDONLY);
    const int out_fd = ::open(argv[arg + 2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out_fd < 0)
        die("cannot open the outfiles");
    Output out(out_fd);
    linker.out = &out;
    const auto stamp = static_cast<std::uint32_t>(std::time(nullptr));
    linker.value.assign(4, '\0');
    for (int i = 0; i < 4; ++i)
        linker.value[static_cast<std::size_t>(i)] = static_cast<char>(stamp >> (8 * i));

    static char input[buffer_size];
    std::string carry;  // a line that runs across two buffers
    std::string kept;   // a line with CR bytes inside
    for (;;) {
        const ssize_t got = ::read(in, input, buffer_size);
        if (got < 0)
            die("read");
        if (got == 0)
            break;
        const char* p = input;
        const char* end = input + got;
        while (p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (lf == nullptr) {
                carry.append(p, end);
                break;
            }
            std::string_view text(p, static_cast<std::size_t>(lf - p));
            if (!carry.empty()) {
                carry.append(text);
                text = carry;
            }
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            if (std::memchr(text.data(), '\r', text.size()) != nullptr) {
                // CR bytes go wherever they stand.
                kept.clear();
                for (char c : text)
                    if (c != '\r')
                        kept.push_back(c);
                text = kept;
            }
            linker.line(text);
            carry.clear();
            p = lf + 1;
        }
    }
    if (!carry.empty()) {
        std::string_view text(carry);
        if (text.back() == '\r')
            text.remove_suffix(1);
        linker.line(text);
    }
    out.flush();
    if (::close(out_fd) != 0 || ::close(in) != 0)
        die("close");
    if (gdbm_close(linker.db) != 0 || (linker.crc_db != nullptr && gdbm_close(linker.crc_db) != 0))
        die("gdbm_close");
    return 0;
}
