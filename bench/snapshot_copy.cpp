// SPDX-License-Identifier: GPL-3.0-or-later
// What a snapshot of a database costs: the copy of the file beside it,
// made durable before a run changes the database.
//
//   snapshot_copy [--no-reflink] SOURCE COPY
//
// COPY is created anew.  Where the file system can share the source's
// blocks (an FICLONE reflink, as on XFS or Btrfs) the copy is such a clone,
// else (or with --no-reflink) the bytes are copied with copy_file_range, in
// steps that are handed to the disk as they are copied and leave the page
// cache once they are on it.
// Then the copy and its directory are written to disk with fsync.  Prints
// the way the copy was made and the seconds of each step.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "snapshot_copy: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// As the programs copy (src/db/snapshot.cpp): in steps of 32 MB, each
// handed to the disk at once, so that the fsync finds little left; and the
// step before, on the disk by then, out of the page cache (the source's
// pages stay).
void copy_bytes(int from, int to, off_t size)
{
    constexpr off_t step = 32 << 20;
    off_t dropped = 0;
    for (off_t done = 0; done < size;) {
        const off_t left = size - done;
        const ssize_t moved =
            ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(left < step ? left : step), 0);
        if (moved < 0)
            die("copy_file_range");
        if (moved == 0)
            break;
        ::sync_file_range(to, done, moved, SYNC_FILE_RANGE_WRITE);
        if (done > dropped) {
            if (::sync_file_range(to, dropped, done - dropped,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
                die("sync_file_range");
            ::posix_fadvise(to, dropped, done - dropped, POSIX_FADV_DONTNEED);
            dropped = done;
        }
        done += moved;
    }
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char* argv[])
{
    bool reflink = true;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--no-reflink") == 0) {
        reflink = false;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: snapshot_copy [--no-reflink] SOURCE COPY\n");
        return 2;
    }
    const std::string copy_path = argv[arg + 1];
    Descriptor source(::open(argv[arg], O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        die(argv[arg]);
    struct stat status;
    if (::fstat(source.get(), &status) != 0)
        die("fstat");
    ::unlink(copy_path.c_str());
    Descriptor copy(::open(copy_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (copy.get() < 0)
        die(copy_path.c_str());

    auto start = std::chrono::steady_clock::now();
    const bool cloned = reflink && ::ioctl(copy.get(), FICLONE, source.get()) == 0;
    if (!cloned)
        copy_bytes(source.get(), copy.get(), status.st_size);
    const double copied = seconds_since(start);

    start = std::chrono::steady_clock::now();
    if (::fsync(copy.get()) != 0)
        die("fsync of the copy");
    const double file_synced = seconds_since(start);
    ::posix_fadvise(copy.get(), 0, 0, POSIX_FADV_DONTNEED);

    start = std::chrono::steady_clock::now();
    Descriptor directory(::open(directory_of(copy_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0)
        die("fsync of the directory");
    const double directory_synced = seconds_since(start);

    std::printf("%s %lld bytes: copy %.4f s, fsync %.4f s, directory fsync %.4f s\n",
                cloned ? "reflink" : "copy_file_range", static_cast<long long>(status.st_size), copied, file_synced,
                directory_synced);
    return 0;
}
