// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/line_file.h"

#include "linker/line_file_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>

namespace fendlow::linker {

namespace {

constexpr std::size_t default_size = 32768;
constexpr std::size_t min_size = 1024;

void note_error(LFILE* file)
{
    if (file->error_number == 0)
        file->error_number = errno != 0 ? errno : EIO;
}

// The pages of a large file leave the page cache in steps of this size,
// once the file has no more use for them: the reader's behind what it has
// read, the writer's some steps behind their writing to the disk.  The
// files of a night are as large as a gateway's day; in the cache they
// would push out the pages of the databases, which the night reads and
// writes all over.  What the files hold does not change.
constexpr unsigned long long drop_step = 8ull << 20;

// A reader's pages before the offset it reads at next.
void drop_read(LFILE* file, unsigned long long offset)
{
    if (file->keep_pages || offset < file->dropped + drop_step)
        return;
    ::posix_fadvise(file->fd, static_cast<off_t>(file->dropped), static_cast<off_t>(offset - file->dropped),
                    POSIX_FADV_DONTNEED);
    file->dropped = offset;
}

// The next bytes of the file into the reader's buffer; 0 at its end, -1 on
// an error.
ssize_t read_more(LFILE* reader)
{
    drop_read(reader, reader->buffer_offset + static_cast<unsigned long long>(reader->end - reader->buffer.get()));
    ssize_t got;
    do
        got = ::read(reader->fd, reader->buffer.get(), reader->size);
    while (got < 0 && errno == EINTR);
    return got;
}

// Refills an empty reader; false at the end of the input or on an error.
bool refill(LFILE* file)
{
    const ssize_t got = read_more(file);
    if (got <= 0) {
        if (got < 0)
            note_error(file);
        file->flags |= got < 0 ? lf_stopped | lf_error : lf_stopped;
        return false;
    }
    file->buffer_offset += static_cast<unsigned long long>(file->end - file->buffer.get());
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

// The writer's pages leave the cache this far behind what was handed to
// the disk: by then the disk has nearly always written them, and the wait
// for them is short.
constexpr unsigned long long drop_lag = 4 * writeback_step;

// Waits until the bytes handed to the disk more than drop_lag ago are on
// it, and lets their pages go.  false when the disk could not write them:
// the fsync after this wait would not learn of it again.
bool drop_written(LFILE* file)
{
    if (file->handed_to_disk < file->dropped + drop_lag + drop_step)
        return true;
    const unsigned long long end = file->handed_to_disk - drop_lag;
    const auto from = static_cast<off_t>(file->dropped);
    const auto length = static_cast<off_t>(end - file->dropped);
    if (::sync_file_range(file->fd, from, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        // A file that cannot be written in ranges stays in the cache; the
        // fsync writes it.
        return errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP;
    }
    ::posix_fadvise(file->fd, from, length, POSIX_FADV_DONTNEED);
    file->dropped = end;
    return true;
}

bool start_writeback(LFILE* file)
{
    const unsigned long long pending = file->written - file->handed_to_disk;
    if (pending < writeback_step)
        return true;
    ::sync_file_range(file->fd, static_cast<off_t>(file->handed_to_disk), static_cast<off_t>(pending),
                      SYNC_FILE_RANGE_WRITE);
    file->handed_to_disk = file->written;
    return drop_written(file);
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
    return start_writeback(file);
}

// CR bytes go wherever they stand; nearly always there is just the one
// before the LF.
void drop_cr(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find('\r') != std::string::npos)
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
}

}  // namespace

LFILE* lf_open(const char* path, LineMode mode, int* size)
{
    std::size_t wanted = size != nullptr ? static_cast<unsigned>(*size) : default_size;
    if (wanted < min_size)
        wanted = min_size;

    auto file = std::unique_ptr<LFILE>(new (std::nothrow) LFILE);
    if (!file)
        return nullptr;
    file->fd = mode == LineMode::read ? ::open(path, O_RDONLY) : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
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
    file->end = mode == LineMode::read ? file->position : file->position + wanted;
    if (size != nullptr)
        *size = static_cast<int>(wanted);
    return file.release();
}

namespace {

// A line that met the end of the input before its LF: handed out as it is,
// with the place where it starts, for lf_copy_rest.
bool hand_out_unfinished(LFILE* file, std::string& spill, std::string_view& line, unsigned long long start)
{
    drop_cr(spill);
    line = spill;
    if (spill.empty())
        return false;
    file->unfinished_line = true;
    file->unfinished_offset = start;
    file->unfinished_size = spill.size();
    return true;
}

}  // namespace

bool lf_nextline(LFILE* file, std::string& spill, std::string_view& line)
{
    if (file->mode != LineMode::read || (file->flags & lf_stopped) != 0)
        return false;
    if (file->held.empty()) {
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
    }
    // The line runs on into the next fill of the buffer, or goes on from
    // what was held back.
    unsigned long long start;
    if (file->held.empty()) {
        spill.clear();
        start = file->buffer_offset + static_cast<unsigned long long>(file->position - file->buffer.get());
    } else {
        spill.swap(file->held);
        file->held.clear();
        start = file->held_offset;
    }
    for (;;) {
        if (file->position == file->end && !refill(file)) {
            if ((file->flags & lf_error) != 0)
                return false;
            if (file->hold_partial) {
                file->held.swap(spill);
                file->held_offset = start;
                return false;
            }
            return hand_out_unfinished(file, spill, line, start);
        }
        const std::size_t left = static_cast<std::size_t>(file->end - file->position);
        const char* lf = static_cast<const char*>(std::memchr(file->position, '\n', left));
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

void lf_hold_partial(LFILE* file, bool hold)
{
    file->hold_partial = hold;
}

void lf_keep_pages(LFILE* file)
{
    file->keep_pages = true;
}

bool lf_grew(LFILE* file)
{
    if ((file->flags & lf_error) != 0)
        return false;
    struct stat status;
    if (::fstat(file->fd, &status) != 0)
        return false;
    const unsigned long long read_so_far =
        file->buffer_offset + static_cast<unsigned long long>(file->end - file->buffer.get());
    if (static_cast<unsigned long long>(status.st_size) <= read_so_far)
        return false;
    file->flags &= ~lf_stopped;
    return true;
}

bool lf_take_held(LFILE* file, std::string& spill, std::string_view& line)
{
    if (file->held.empty())
        return false;
    spill.swap(file->held);
    file->held.clear();
    return hand_out_unfinished(file, spill, line, file->held_offset);
}

long lf_puts(std::string_view text, LFILE* file)
{
    if (file->mode != LineMode::write || (file->flags & lf_stopped) != 0)
        return -1;
    const char* bytes = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        if (file->position == file->end && !flush(file)) {
            note_error(file);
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
    if (file->mode == LineMode::write && (file->flags & lf_stopped) == 0 &&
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

namespace {

// Takes back the last count bytes the writer was given.
bool unput(LFILE* file, std::size_t count)
{
    const auto buffered = static_cast<std::size_t>(file->position - file->buffer.get());
    if (count <= buffered) {
        file->position -= count;
        return true;
    }
    if (!flush(file) || count > file->written)
        return false;
    file->written -= count;
    if (file->handed_to_disk > file->written)
        file->handed_to_disk = file->written;
    if (file->dropped > file->written)
        file->dropped = file->written;
    const auto size = static_cast<off_t>(file->written);
    return ::ftruncate(file->fd, size) == 0 && ::lseek(file->fd, size, SEEK_SET) == size;
}

}  // namespace

long lf_copy_rest(LFILE* reader, LFILE* writer)
{
    ssize_t got = read_more(reader);
    if (got <= 0)
        return got < 0 ? -1 : 0;
    // Bytes copied again that the reader had handed out already.
    unsigned long long again = 0;
    if (reader->unfinished_line) {
        // The last line was still being written when the reader met the
        // end: it was handed out with a line end of its own, which is taken
        // back, and the line is copied from its start as it stands.
        const unsigned long long end_met =
            reader->buffer_offset + static_cast<unsigned long long>(reader->end - reader->buffer.get());
        again = end_met - reader->unfinished_offset;
        reader->unfinished_line = false;
        if (!unput(writer, reader->unfinished_size + 2)) {
            writer->flags |= lf_stopped | lf_error;
            return 0;
        }
        const auto offset = static_cast<off_t>(reader->unfinished_offset);
        if (::lseek(reader->fd, offset, SEEK_SET) != offset)
            return -1;
        got = read_more(reader);
    }
    unsigned long long copied = 0;
    for (; got > 0; got = read_more(reader)) {
        if (lf_puts(std::string_view(reader->buffer.get(), static_cast<std::size_t>(got)), writer) < 0)
            break;
        copied += static_cast<unsigned long long>(got);
    }
    if (got < 0)
        return -1;
    return copied > again ? static_cast<long>(copied - again) : 0;
}

bool lf_sync(LFILE* file)
{
    if (file->mode != LineMode::write || (file->flags & lf_error) != 0)
        return false;
    if (!flush(file) || ::fsync(file->fd) != 0) {
        note_error(file);
        file->flags |= lf_stopped | lf_error;
        return false;
    }
    if (file->written >= drop_step)
        ::posix_fadvise(file->fd, static_cast<off_t>(file->dropped), 0, POSIX_FADV_DONTNEED);  // all on the disk now
    return true;
}

bool lf_failed(const LFILE* file)
{
    return (file->flags & lf_error) != 0;
}

int lf_descriptor(const LFILE* file)
{
    return file->fd;
}

const char* lf_error_text(const LFILE* file)
{
    return std::strerror(file->error_number != 0 ? file->error_number : EIO);
}

int lf_close(LFILE* file)
{
    if (file == nullptr)
        return 0;
    std::unique_ptr<LFILE> owned(file);
    if (file->mode == LineMode::write && !flush(file))
        file->flags |= lf_error;
    if (file->mode == LineMode::read && file->dropped > 0)
        ::posix_fadvise(file->fd, static_cast<off_t>(file->dropped), 0, POSIX_FADV_DONTNEED);  // the rest, read
    const int closed = ::close(file->fd);
    return closed != 0 ? closed : (file->flags & lf_error);
}

}  // namespace fendlow::linker
