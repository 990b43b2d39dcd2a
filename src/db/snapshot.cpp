// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/snapshot.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/directory_sync.h"
#include "common/no_replace.h"
#include "db/run_files.h"

namespace fendlow {

namespace {

// The copy is handed to the disk in steps of this size while it is made,
// so that the fsync at its end finds little left to write: the copy of a
// large database then costs little more than its reading.
constexpr off_t writeback_step = 32 << 20;

// Starts writing what the copy holds beyond what was handed to the disk.
void start_writeback(int to, off_t& handed, off_t written)
{
    ::sync_file_range(to, handed, written - handed, SYNC_FILE_RANGE_WRITE);
    handed = written;
}

// By hand, where the kernel does not copy between the two files.
int copy_by_hand(int from, int to, off_t size, off_t in, off_t out, off_t& handed)
{
    std::vector<char> buffer(1 << 20);
    while (in < size) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), out);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            done += put;
            out += put;
        }
        in += got;
        if (out - handed >= writeback_step)
            start_writeback(to, handed, out);
    }
    return 0;
}

// Every byte of from into to: a reflink, else the kernel's copy, else reads
// and writes.  0 or errno.
int copy_contents(int from, int to, off_t size)
{
    if (::ioctl(to, FICLONE, from) == 0)
        return 0;
    off_t in = 0, out = 0, handed = 0;
    while (in < size) {
        const auto step = static_cast<size_t>(std::min<off_t>(size - in, writeback_step));
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, step, 0);
        if (copied > 0) {
            start_writeback(to, handed, out);
            continue;
        }
        if (copied == 0)
            return EIO;  // the file is shorter than it said
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        return copy_by_hand(from, to, size, in, out, handed);
    }
    return 0;
}

// The copy, made exclusively: a file of that name is not the run's.
int write_copy(int from, const std::string& copy, FileIdentity& copied)
{
    struct stat status;
    if (::fstat(from, &status) != 0)
        return errno;
    copied = identity_of(status);
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0)
        return errno;
    int error = copy_contents(from, to, status.st_size);
    if (error == 0 && ::fchmod(to, status.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && (status.st_uid != ::geteuid() || status.st_gid != ::getegid()))
        if (::fchown(to, status.st_uid, status.st_gid) != 0) {
            // The owner where the process may give it; the bytes are what counts.
        }
    if (error == 0 && ::fsync(to) != 0)
        error = errno;
    if (::close(to) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(copy.c_str());
    return error;
}

}  // namespace

bool held_by_another(const std::string& db_path)
{
    const int fd = ::open(db_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

Snapshot take_snapshot(const GdbmFile& db, const std::string& db_file)
{
    Snapshot taken;
    const std::string copy = snapshot_copy_name(db_file);
    taken.error = write_copy(gdbm_fdesc(db.handle()), copy, taken.database);
    if (taken.error != 0)
        return taken;
    if (!rename_no_replace(copy.c_str(), snapshot_name(db_file).c_str())) {
        taken.error = errno;
        ::unlink(copy.c_str());
        return taken;
    }
    taken.error = sync_directory(db_file);
    struct stat status;
    if (taken.error == 0 && ::lstat(snapshot_name(db_file).c_str(), &status) != 0)
        taken.error = errno;
    if (taken.error == 0)
        taken.copy = identity_of(status);
    return taken;
}

int put_back_snapshot(const std::string& db_file)
{
    if (std::rename(snapshot_name(db_file).c_str(), db_file.c_str()) != 0)
        return errno;
    return sync_directory(db_file);
}

int remove_snapshot(const std::string& db_file)
{
    if (::unlink(snapshot_name(db_file).c_str()) != 0)
        return errno;
    return sync_directory(db_file);
}

unsigned long long snapshot_room(const std::string& db_path)
{
    struct stat status;
    if (::stat(db_path.c_str(), &status) != 0)
        return 0;
    const auto size = static_cast<unsigned long long>(status.st_size);
    const int from = ::open(db_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return size;
    // An unnamed file beside it, which vanishes with its descriptor: the
    // reflink costs what the snapshot's will.
    const int probe = ::open(directory_of(db_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool shared = probe >= 0 && ::ioctl(probe, FICLONE, from) == 0;
    if (probe >= 0)
        ::close(probe);
    ::close(from);
    return shared ? 0 : size;
}

}  // namespace fendlow
