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
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/directory_sync.h"
#include "common/no_replace.h"
#include "db/run_files.h"

namespace fendlow {

namespace {

using Step = std::function<void()>;

// The copy is handed to the disk in steps of this size while it is made,
// so that the fsync at its end finds little left to write: the copy of a
// large database then costs little more than its reading.
constexpr off_t writeback_step = 32 << 20;

// How far the copy has got on its way to the disk.  Once a step is on the
// disk its pages leave the page cache: the copy is read again only when it
// is put back, and in the cache it would push out the pages of the
// database, which the night reads and writes all over.  The database's own
// pages stay where they are.
struct CopyProgress {
    off_t handed = 0;   // writing started up to here
    off_t dropped = 0;  // on the disk and out of the page cache up to here
};

// A descriptor whose file system does not write a range on its own: the
// copy stays in the cache as before, and the fsync writes it.
bool range_writing_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ESPIPE || error == EOPNOTSUPP;
}

// Waits until the copy is on the disk up to end and lets its pages go.  0 or
// errno: a failed write shows here, and the fsync after it would not see it
// again.
int drop_written(int to, CopyProgress& progress, off_t end)
{
    if (end <= progress.dropped)
        return 0;
    const off_t length = end - progress.dropped;
    if (::sync_file_range(to, progress.dropped, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        return range_writing_unsupported(errno) ? 0 : errno;
    ::posix_fadvise(to, progress.dropped, length, POSIX_FADV_DONTNEED);
    progress.dropped = end;
    return 0;
}

// Starts writing what the copy holds beyond what was handed to the disk,
// and lets go of the step handed before, which the disk has had meanwhile.
int start_writeback(int to, CopyProgress& progress, off_t written)
{
    const off_t before = progress.handed;
    ::sync_file_range(to, progress.handed, written - progress.handed, SYNC_FILE_RANGE_WRITE);
    progress.handed = written;
    return drop_written(to, progress, before);
}

// By hand, where the kernel does not copy between the two files.
int copy_by_hand(int from, int to, off_t size, off_t in, off_t out, CopyProgress& progress, const Step& between)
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
        if (out - progress.handed >= writeback_step) {
            if (const int error = start_writeback(to, progress, out); error != 0)
                return error;
            if (between)
                between();
        }
    }
    return 0;
}

// Every byte of from into to: a reflink, else the kernel's copy, else reads
// and writes; between, if given, between the steps of a copy.  0 or errno.
int copy_contents(int from, int to, off_t size, const Step& between = {})
{
    if (::ioctl(to, FICLONE, from) == 0)
        return 0;
    off_t in = 0, out = 0;
    CopyProgress progress;
    while (in < size) {
        const auto step = static_cast<size_t>(std::min<off_t>(size - in, writeback_step));
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, step, 0);
        if (copied > 0) {
            if (const int error = start_writeback(to, progress, out); error != 0)
                return error;
            if (between)
                between();
            continue;
        }
        if (copied == 0)
            return EIO;  // the file is shorter than it said
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errno;
        return copy_by_hand(from, to, size, in, out, progress, between);
    }
    return 0;
}

// Every byte of the database's file from into the copy to, with the
// database's permission bits and, where the process may, its owner; on the
// disk and out of the page cache.  copied: the database as it was copied.
int copy_into(int from, int to, FileIdentity& copied)
{
    struct stat status;
    if (::fstat(from, &status) != 0)
        return errno;
    const auto identity = identity_of_descriptor(from);
    if (!identity)
        return errno;
    copied = *identity;
    int error = copy_contents(from, to, status.st_size);
    if (error == 0 && ::fchmod(to, status.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && (status.st_uid != ::geteuid() || status.st_gid != ::getegid()))
        if (::fchown(to, status.st_uid, status.st_gid) != 0) {
            // The owner where the process may give it; the bytes are what counts.
        }
    if (error == 0 && ::fsync(to) != 0)
        error = errno;
    if (error == 0)
        ::posix_fadvise(to, 0, 0, POSIX_FADV_DONTNEED);  // the last steps, now on the disk
    return error;
}

// The copy, made exclusively: a file of that name is not the run's.
int write_copy(int from, const std::string& copy, FileIdentity& copied)
{
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0)
        return errno;
    int error = copy_into(from, to, copied);
    if (::close(to) != 0 && error == 0)
        error = errno;
    if (error != 0)
        ::unlink(copy.c_str());
    return error;
}

std::string descriptor_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A file without a name in the directory of db_file, which linkat can name
// later (through /proc), with a birth time (which settles a run cut short
// before the name, db/settle.h); -1 where the file system cannot make one.
int unnamed_file_beside(const std::string& db_file)
{
    const int fd = ::open(directory_of(db_file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const auto identity = identity_of_descriptor(fd);
    if (!identity || !identity->born_known() || ::access(descriptor_path(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

SnapshotCopy::SnapshotCopy(SnapshotCopy&& other) noexcept
    : error(other.error), database(other.database), copy(other.copy), db_file_(std::move(other.db_file_)),
      unnamed_(std::exchange(other.unnamed_, -1)), named_copy_(std::exchange(other.named_copy_, false))
{
}

SnapshotCopy::~SnapshotCopy()
{
    if (unnamed_ >= 0)
        ::close(unnamed_);  // and with it the copy
    if (named_copy_)
        ::unlink(snapshot_copy_name(db_file_).c_str());
}

SnapshotCopy copy_for_snapshot(const GdbmFile& db, const std::string& db_file,
                               const std::function<int()>& announce_copy)
{
    SnapshotCopy made;
    made.db_file_ = db_file;
    const std::string copy = snapshot_copy_name(db_file);
    // A file under the copy's name is none of this run's: it stands in the
    // way, whichever way the copy is made.
    struct stat in_the_way;
    if (::lstat(copy.c_str(), &in_the_way) == 0) {
        made.error = EEXIST;
        return made;
    }
    const int from = gdbm_fdesc(db.handle());
    if (const int unnamed = unnamed_file_beside(db_file); unnamed >= 0) {
        made.unnamed_ = unnamed;
        made.error = copy_into(from, unnamed, made.database);
        // A link keeps the inode, the size and the times.
        const auto identity = made.error == 0 ? identity_of_descriptor(unnamed) : std::nullopt;
        if (made.error == 0 && !identity)
            made.error = errno != 0 ? errno : EIO;
        if (identity)
            made.copy = *identity;
        return made;
    }
    if (announce_copy && (made.error = announce_copy()) != 0)
        return made;
    made.error = write_copy(from, copy, made.database);
    if (made.error != 0)
        return made;
    made.named_copy_ = true;
    // A rename keeps the inode, the size and the times.
    const auto identity = regular_identity_at(copy);
    if (!identity)
        made.error = errno != 0 ? errno : EIO;
    else
        made.copy = *identity;
    return made;
}

int name_snapshot(SnapshotCopy& made)
{
    const std::string snapshot = snapshot_name(made.db_file_);
    if (made.unnamed_ >= 0) {
        if (::linkat(AT_FDCWD, descriptor_path(made.unnamed_).c_str(), AT_FDCWD, snapshot.c_str(),
                     AT_SYMLINK_FOLLOW) != 0)
            return errno;
        const int error = ::close(std::exchange(made.unnamed_, -1)) == 0 ? 0 : errno;
        if (error != 0)
            return error;
    } else {
        if (!rename_no_replace(snapshot_copy_name(made.db_file_).c_str(), snapshot.c_str()))
            return errno;
        made.named_copy_ = false;
    }
    return 0;
}

bool has_other_names(const std::string& db_file)
{
    struct stat status;
    return ::stat(db_file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1;
}

namespace {

// The snapshot's bytes into the database's own file, on the disk, with the
// snapshot's time of last change; then the snapshot goes.  Until it has
// gone the snapshot stands whole, so that a copy cut short is made again.
int copy_back(const std::string& db_file, const Step& renew)
{
    const std::string snapshot = snapshot_name(db_file);
    const int from = ::open(snapshot.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return errno;
    struct stat status;
    if (::fstat(from, &status) != 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    const int to = ::open(db_file.c_str(), O_WRONLY | O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return error;
    }
    if (renew)
        renew();
    int error = copy_contents(from, to, status.st_size, renew);
    if (error == 0 && ::ftruncate(to, status.st_size) != 0)
        error = errno;
    if (error == 0) {
        // The snapshot's time, which tells the next run that the bytes are
        // back should it find the snapshot gone (its record still names it).
        const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
        ::futimens(to, times);  // without it the next run asks the sysop
    }
    if (error == 0 && ::fsync(to) != 0)
        error = errno;
    if (::close(to) != 0 && error == 0)
        error = errno;
    ::close(from);
    if (error != 0)
        return error;
    if (::unlink(snapshot.c_str()) != 0)
        return errno;
    return sync_directory(db_file);
}

}  // namespace

int put_back_snapshot(const std::string& db_file, const std::function<void()>& renew)
{
    if (has_other_names(db_file))
        return copy_back(db_file, renew);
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
