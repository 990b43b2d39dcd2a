// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/line_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>

namespace fendlow::linker {

namespace {

constexpr std::size_t default_size = 32768;
constexpr std::size_t min_size = 1024;

// Refills an empty reader; false at the end of the input or on an error.
bool refill(LFILE* file)
{
    ssize_t got;
    do
        got = ::read(file->fd, file->buffer.get(), file->size);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        file->flags |= got < 0 ? lf_stopped | lf_error : lf_stopped;
        return false;
    }
    file->position = file->buffer.get();
    file->end = file->position + got;
    return true;
}

// Writes all bytes; false on a failed or empty write.
bool write_all(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

// Every 8 MB the disk is asked to start on what was written, without
// waiting for it: the final fsync then finds little left to do.
constexpr unsigned long long writeback_step = 8ull << 20;

void start_writeback(LFILE* file)
{
    const unsigned long long pending = file->written - file->handed_to_disk;
    if (pending < writeback_step)
        return;
    ::sync_file_range(file->fd, static_cast<off_t>(file->handed_to_disk), static_cast<off_t>(pending),
                      SYNC_FILE_RANGE_WRITE);
    file->handed_to_disk = file->written;
}

bool flush(LFILE* file)
{
    const std::size_t used = static_cast<std::size_t>(file->position - file->buffer.get());
    file->position = file->buffer.get();
    if (used == 0)
        return true;
    if (!write_all(file->fd, file->buffer.get(), used))
        return false;
    file->written += used;
    start_writeback(file);
    return true;
}

// CR bytes go wherever they stand; nearly always there is just the one
// before the LF.
void drop_cr(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (std::memchr(line.data(), '\r', line.size()) != nullptr)
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
}

}  // namespace

LFILE* lf_open(const char* path, int mode, int* size)
{
    std::size_t wanted = size != nullptr ? static_cast<unsigned>(*size) : default_size;
    if (wanted < min_size)
        wanted = min_size;

    auto file = std::unique_ptr<LFILE>(new (std::nothrow) LFILE);
    if (!file)
        return nullptr;
    file->fd = mode == 0 ? ::open(path, O_RDONLY) : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file->fd < 0)
        return nullptr;
    file->buffer.reset(new (std::nothrow) char[wanted]);
    if (!file->buffer) {
        wanted = min_size;
        file->buffer.reset(new (std::nothrow) char[wanted]);
        if (!file->buffer) {
            ::close(file->fd);
            return nullptr;
        }
    }
    file->size = wanted;
    file->mode = mode;
    file->position = file->buffer.get();
    file->end = mode == 0 ? file->position : file->position + wanted;
    if (size != nullptr)
        *size = static_cast<int>(wanted);
    return file.release();
}

char* lf_gets(char* buf, int n, LFILE* file)
{
    if (file->mode != 0 || (file->flags & lf_stopped) != 0)
        return nullptr;
    int stored = 0;
    while (stored < n - 1) {
        if (file->position == file->end && !refill(file))
            break;
        const char c = *file->position++;
        if (c == '\r')
            continue;
        if (c == '\n')
            break;
        buf[stored++] = c;
    }
    buf[stored] = '\0';
    if ((file->flags & lf_stopped) != 0 && stored == 0)
        return nullptr;
    return buf;
}

bool lf_nextline(LFILE* file, std::string& spill, std::string_view& line)
{
    if (file->mode != 0 || (file->flags & lf_stopped) != 0)
        return false;
    if (file->position == file->end && !refill(file))
        return false;
    const std::size_t available = static_cast<std::size_t>(file->end - file->position);
    const char* lf = static_cast<const char*>(std::memchr(file->position, '\n', available));
    if (lf != nullptr) {
        // The usual case: the whole line stands in the buffer.
        const char* start = file->position;
        std::size_t size = static_cast<std::size_t>(lf - start);
        file->position = const_cast<char*>(lf + 1);
        if (size != 0 && start[size - 1] == '\r')
            --size;
        if (std::memchr(start, '\r', size) == nullptr) {
            line = std::string_view(start, size);
            return true;
        }
        spill.assign(start, size);
        drop_cr(spill);
        line = spill;
        return true;
    }
    // The line runs on into the next fill of the buffer.
    spill.clear();
    for (;;) {
        if (file->position == file->end && !refill(file)) {
            drop_cr(spill);
            line = spill;
            return !spill.empty() && (file->flags & lf_error) == 0;
        }
        const std::size_t left = static_cast<std::size_t>(file->end - file->position);
        lf = static_cast<const char*>(std::memchr(file->position, '\n', left));
        const char* stop = lf != nullptr ? lf : file->end;
        spill.append(file->position, static_cast<std::size_t>(stop - file->position));
        file->position = const_cast<char*>(stop);
        if (lf != nullptr) {
            ++file->position;
            drop_cr(spill);
            line = spill;
            return true;
        }
    }
}

bool lf_getline(LFILE* file, std::string& line)
{
    std::string_view view;
    if (!lf_nextline(file, line, view)) {
        line.clear();
        return false;
    }
    if (view.data() != line.data())
        line.assign(view);
    return true;
}

long lf_puts(std::string_view text, LFILE* file)
{
    if (file->mode != 1 || (file->flags & lf_stopped) != 0)
        return -1;
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        if (file->position == file->end && !flush(file)) {
            file->flags |= lf_stopped | lf_error;
            return -1;
        }
        const std::size_t room = static_cast<std::size_t>(file->end - file->position);
        const std::size_t chunk = left < room ? left : room;
        std::memcpy(file->position, bytes, chunk);
        file->position += chunk;
        bytes += chunk;
        left -= chunk;
    }
    return static_cast<long>(text.size());
}

long lf_putline(std::string_view text, LFILE* file)
{
    // The usual case: text and line end fit into the buffer as it is.
    if (file->mode == 1 && (file->flags & lf_stopped) == 0 &&
        static_cast<std::size_t>(file->end - file->position) >= text.size() + 2) {
        std::memcpy(file->position, text.data(), text.size());
        file->position += text.size();
        *file->position++ = '\r';
        *file->position++ = '\n';
        return static_cast<long>(text.size());
    }
    const long count = lf_puts(text, file);
    if (count < 0 || lf_puts("\r\n", file) < 0)
        return -1;
    return count;
}

bool lf_sync(LFILE* file)
{
    if (file->mode != 1 || (file->flags & lf_error) != 0)
        return false;
    if (!flush(file) || ::fsync(file->fd) != 0) {
        file->flags |= lf_stopped | lf_error;
        return false;
    }
    return true;
}

int lf_close(LFILE* file)
{
    if (file == nullptr)
        return 0;
    std::unique_ptr<LFILE> owned(file);
    if (file->mode == 1 && !flush(file))
        file->flags |= lf_error;
    const int closed = ::close(file->fd);
    return closed != 0 ? closed : (file->flags & lf_error);
}

}  // namespace fendlow::linker
