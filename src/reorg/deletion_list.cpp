// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/deletion_list.h"

#include <unistd.h>

#include <cstdlib>

#include "db/records.h"

namespace fendlow::reorg {

namespace {

// Keeps a list of keys in an unlinked temporary file, written in one phase and read back in a
// second. The order is add for each key, finish_writing once, then next until it reports the end
// or a failure. Both phases share the one stream and its position, so no key may be added once
// reading has begun. The kind given at construction decides the line format in both directions.
constexpr std::size_t write_buffer_size = 8192;
constexpr char escape_mark = '\0';
constexpr const char* hex_digits = "0123456789abcdef";

std::string temporary_directory()
{
    // A variable that is set but empty is skipped, so the result is not empty and the caller may
    // look at its last character.
    for (const char* name : {"TMPDIR", "TEMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return P_tmpdir;
}

// An anonymous file opened for reading and writing, removed at once so that
// it vanishes however the process ends.
std::FILE* open_anonymous_file()
{
    std::string path = temporary_directory();
    if (path.back() != '/')
        path.push_back('/');
    // mkstemp needs the six X at the end and overwrites them in place with the name it chose.
    path += "rfendlowXXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    ::unlink(path.c_str());
    std::FILE* file = ::fdopen(fd, "w+");
    if (file == nullptr)
        ::close(fd);
    return file;
}

bool fits_on_a_line(DbKind kind, std::string_view key)
{
    if (kind == DbKind::crc)
        return key.size() == 4;
    return key.find('\0') == std::string_view::npos && key.find('\n') == std::string_view::npos;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Reverses add_escaped: "610a62" gives the three bytes 61 0a 62. No digits give an empty key.
void decode_hex(std::string_view hex, std::string& bytes)
{
    bytes.clear();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])));
}

}  // namespace

DeletionList::DeletionList(DbKind kind) : kind_(kind), file_(open_anonymous_file())
{
    if (file_ == nullptr)
        return;
    buffer_ = std::make_unique<char[]>(write_buffer_size);
    std::setvbuf(file_, buffer_.get(), _IOFBF, write_buffer_size);
}

DeletionList::~DeletionList()
{
    // Read to the end and already removed: the close has nothing to lose.
    if (file_ != nullptr)
        std::fclose(file_);
    // getline allocated this with malloc, so it needs free; null is fine when nothing was read.
    // buffer_ is a member and so outlives the fclose above, which still uses it.
    std::free(line_);
}

void DeletionList::add(std::string_view key)
{
    if (!fits_on_a_line(kind_, key)) {
        add_escaped(key);
    } else if (kind_ == DbKind::crc) {
        // The bytes 2a 01 00 00 are the number 0x12a and give the line "12a"; next() turns it back
        // into the same four bytes.
        std::fprintf(file_, "%lx\n", static_cast<unsigned long>(read_le32(key)));
    } else {
        std::fwrite(key.data(), 1, key.size(), file_);
        std::fputc('\n', file_);
    }
}

void DeletionList::add_escaped(std::string_view key)
{
    std::fputc(escape_mark, file_);
    // Taking each byte as unsigned keeps the shift below within 0 to 15; a negative char would
    // index outside hex_digits.
    for (unsigned char c : key) {
        std::fputc(hex_digits[c >> 4], file_);
        std::fputc(hex_digits[c & 0x0F], file_);
    }
    std::fputc('\n', file_);
}

bool DeletionList::finish_writing()
{
    // The result must be taken before the rewind, which clears the stream's error indicator. The
    // flush brings out errors of lines still in the buffer, and ferror those of earlier writes.
    const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
    std::rewind(file_);
    return written;
}

DeletionList::Next DeletionList::next(std::string& key, std::string& text)
{
    // getline returns -1 both at the end and on an error; only ferror tells them apart.
    const ssize_t length = ::getline(&line_, &line_capacity_, file_);
    if (length < 0)
        return std::ferror(file_) != 0 ? Next::failed : Next::end;
    std::string_view line(line_, static_cast<std::size_t>(length));
    line = line.substr(0, line.find('\n'));
    // An empty ID key is written as a blank line, so the line may be empty here and front() needs
    // the check.
    if (!line.empty() && line.front() == escape_mark) {
        text.assign(line.substr(1));
        decode_hex(text, key);
    } else if (kind_ == DbKind::crc) {
        text.assign(line);
        const auto crc = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
        key.clear();
        append_le32(key, crc);
    } else {
        text.assign(line);
        key.assign(line);
    }
    return Next::key;
}

}  // namespace fendlow::reorg
