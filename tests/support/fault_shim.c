/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Fault injection for the end-to-end tests, loaded with LD_PRELOAD into
 * the real programs.  FENDLOW_FAULT names one fault:
 *
 *   open:SUFFIX         opening a file whose path ends in SUFFIX fails (ENXIO)
 *   create:SUFFIX       creating such a file (O_CREAT) fails (EACCES)
 *   unnamed:SUFFIX      making a file without a name (O_TMPFILE) in a
 *                       directory whose path ends in SUFFIX fails
 *                       (EOPNOTSUPP), as on a file system that makes none
 *   read:SUFFIX:N       reads of such a file fail (EIO) after N bytes
 *   readonce:SUFFIX:N   the one read of such a file that reaches past N bytes
 *                       fails (EIO), as a transient disk error; the reads after
 *                       it succeed
 *   write:SUFFIX:N      writes to such a file fail (ENOSPC) after N bytes
 *   rename:SUFFIX       renaming a file to such a path fails (EXDEV)
 *   kill:SUFFIX:N       the process kills itself (SIGKILL) once N bytes
 *                       have been written to such a file (by write, or by
 *                       copy_file_range, which then copies no more than
 *                       the N bytes)
 *   full:SUFFIX         once such a file is opened (open, open64, fopen,
 *                       fopen64), its descriptor leads to /dev/full: every
 *                       write fails with ENOSPC, as on a full disk, also
 *                       the writes of the standard library's streams, which
 *                       the write wrapper below does not see; ftruncate and
 *                       flock on it succeed (a lock on /dev/full itself
 *                       would be shared by every process on the machine)
 *   replace:SUFFIX:FROM once the first open of a file whose path ends in
 *                       SUFFIX has succeeded, the file FROM is renamed over
 *                       that path, as another program's rebuild would do
 *                       between the library's open and its lock
 *   chown:SUFFIX        giving such an open file another owner (fchown)
 *                       fails (EPERM)
 *   writeback:SUFFIX    waiting for a range of such a file to be written
 *                       (sync_file_range with SYNC_FILE_RANGE_WAIT_AFTER)
 *                       fails (EIO), as when the disk could not write it;
 *                       the kernel then reports the error to that wait
 *                       alone, and a later fsync succeeds
 *   room:N              every file system has N bytes free (statvfs)
 *   delete:gone:N       the Nth gdbm_delete finds no such key (GDBM_ITEM_NOT_FOUND)
 *   delete:io:N         the Nth gdbm_delete fails as on a disk error
 *                       (GDBM_FILE_WRITE_ERROR); the key stays
 *
 * The rename fault covers every way of giving a file a new name: rename,
 * renameat, renameat2, link and linkat.  A file made without a name
 * (O_TMPFILE) is named DIR/(unnamed) in the trace until a link through
 * /proc/self/fd gives it one (the link is traced under that name).
 *
 * The shim follows close() (and fclose, and dup2 or dup3 onto a
 * descriptor): a descriptor that is closed is no longer taken for the file
 * it once was, when a later open, a pipe or a socket gets its number.  It
 * follows renames: a descriptor opened under a name that a rename (rename,
 * renameat, renameat2) gives away stands for the new name.  A file made by
 * mkstemp (the library's recovery makes its new file so) counts as one
 * opened with O_CREAT under the name made.
 *
 * Two more settings, each independent of FENDLOW_FAULT and of the other:
 *
 *   FENDLOW_TRACE=PATH  every call of create (an open with O_CREAT or
 *                       O_TMPFILE), fsync,
 *                       fdatasync, msync, rename, renameat, renameat2, link,
 *                       linkat, unlink and remove is appended to PATH as one
 *                       line: the name, the paths (fsync names the path
 *                       its descriptor was opened with), and " failed" when
 *                       it failed.  Each line is one write, so the runs of
 *                       several processes may share the file.
 *   FENDLOW_SIGNAL_AFTER=NAME:N[:SIG]
 *                       once the Nth call of NAME has returned, the process
 *                       sends itself signal SIG (default 9, SIGKILL; 19 is
 *                       SIGSTOP).  NAME is one of the traced calls, or
 *                       gdbm_store, gdbm_delete, gdbm_fetch or write
 *                       (every write() through the shim, to any file, the
 *                       library's writes to a database among them); traced
 *                       calls are counted as the trace lists them.
 *   FENDLOW_STORE_PAUSE_US=N
 *                       every gdbm_store waits N microseconds before it
 *                       stores: a slow disk between the run's look at its
 *                       lease and the write it covers, and a night that
 *                       outlasts a short lease
 *   FENDLOW_FAIL_AT=NAME:SUFFIX:N:ERRNO
 *                       the Nth call of NAME (lseek, read, write, fsync,
 *                       fdatasync or msync) on a descriptor opened under a
 *                       path that ends in SUFFIX (for msync: on a mapping of
 *                       such a file) fails with ERRNO (5 EIO, 28 ENOSPC),
 *                       and only that one; N counts the calls of NAME on
 *                       every such descriptor.  With FENDLOW_FAIL_COUNT=PATH
 *                       the number of such calls the process made is
 *                       written to PATH when it exits; the trace names the
 *                       call that failed as "injected NAME PATH failed".
 *   FENDLOW_IMAGES=DIR with FENDLOW_IMAGE_ROOT=ROOT
 *                       what a power cut could leave: before each fsync,
 *                       fdatasync, msync, rename, renameat, renameat2, link,
 *                       linkat, unlink and remove, the tree under ROOT is
 *                       copied to DIR/N (N = 1, 2 ...; the times of last
 *                       change kept), with DIR/N.manifest naming each file copied
 *                       as "PATH DEVICE INODE BIRTH" (PATH under ROOT, the
 *                       birth time in nanoseconds) and DIR/N.call the
 *                       call; and after each fsync or fdatasync of a
 *                       regular file that succeeded, its bytes as they are
 *                       on disk from then on go to DIR/durable/S-DEVICE-
 *                       INODE-BIRTH, S the number of images taken before;
 *                       after each msync (MS_SYNC) of a mapping that
 *                       succeeded, only the part of the file that the range
 *                       maps, as DIR/durable/S-part-DEVICE-INODE-BIRTH: a
 *                       line "FROM TO SIZE" (the offsets of that part and
 *                       the file's size), then the part's bytes; what was
 *                       written elsewhere in the file is not on disk by it;
 *                       after each fsync of a directory, the names of its
 *                       regular files as "NAME DEVICE INODE BIRTH" lines to
 *                       DIR/durable/S-dir-DEVICE-INODE.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gdbm.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

static char kind[16];
static char suffix[256];
static long long limit;
static int parsed;
static int tracked_fd = -1;
static long long done_bytes;

static void parse(void)
{
    if (parsed)
        return;
    parsed = 1;
    const char* spec = getenv("FENDLOW_FAULT");
    if (spec == NULL)
        return;
    const char* colon = strchr(spec, ':');
    if (colon == NULL || (size_t)(colon - spec) >= sizeof kind)
        return;
    memcpy(kind, spec, (size_t)(colon - spec));
    const char* rest = colon + 1;
    const char* second = strchr(rest, ':');
    size_t length = second != NULL ? (size_t)(second - rest) : strlen(rest);
    if (length >= sizeof suffix)
        return;
    memcpy(suffix, rest, length);
    limit = second != NULL ? atoll(second + 1) : 0;
}

static int ends_with_suffix(const char* path)
{
    size_t n = strlen(path), m = strlen(suffix);
    return m > 0 && n >= m && strcmp(path + n - m, suffix) == 0;
}

/* replace:SUFFIX:FROM */
static void replace_after_open(const char* path, int fd)
{
    static int replaced;
    if (replaced || fd < 0 || strcmp(kind, "replace") != 0 || !ends_with_suffix(path))
        return;
    replaced = 1;
    const char* spec = getenv("FENDLOW_FAULT");
    const char* from = strchr(strchr(spec, ':') + 1, ':');
    if (from == NULL)
        return;
    static int (*real_rename)(const char*, const char*);
    if (real_rename == NULL)
        real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real_rename(from + 1, path);
}

/* full:SUFFIX */
static int full_fd = -1;

static void fill_after_open(const char* path, int fd)
{
    if (fd < 0 || strcmp(kind, "full") != 0 || !ends_with_suffix(path))
        return;
    static int (*real_open)(const char*, int, ...);
    if (real_open == NULL)
        real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    static int (*real_dup2)(int, int);
    if (real_dup2 == NULL)
        real_dup2 = (int (*)(int, int))dlsym(RTLD_NEXT, "dup2");
    static int (*real_close)(int);
    if (real_close == NULL)
        real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    int full = real_open("/dev/full", O_WRONLY);
    if (full < 0)
        return;
    real_dup2(full, fd);
    real_close(full);
    full_fd = fd;
}

#define FOPEN_WRAPPER(name)                                                        \
    FILE* name(const char* path, const char* mode)                                 \
    {                                                                              \
        static FILE* (*real)(const char*, const char*);                            \
        if (real == NULL)                                                          \
            real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, #name); \
        parse();                                                                   \
        FILE* file = real(path, mode);                                             \
        if (file != NULL)                                                          \
            fill_after_open(path, fileno(file));                                   \
        return file;                                                               \
    }

FOPEN_WRAPPER(fopen)
FOPEN_WRAPPER(fopen64)

int ftruncate(int fd, off_t length)
{
    static int (*real)(int, off_t);
    if (real == NULL)
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
    if (fd == full_fd && full_fd >= 0)
        return 0;
    return real(fd, length);
}

int flock(int fd, int operation)
{
    static int (*real)(int, int);
    if (real == NULL)
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (fd == full_fd && full_fd >= 0)
        return 0;
    return real(fd, operation);
}

/* ---- descriptors and their paths, for the trace and the chown fault ---- */

#define TRACKED_FDS 1024
static char* fd_paths[TRACKED_FDS];

static void remember_path(int fd, const char* path)
{
    if (fd < 0 || fd >= TRACKED_FDS)
        return;
    free(fd_paths[fd]);
    fd_paths[fd] = strdup(path);
}

static const char* path_of(int fd)
{
    return fd >= 0 && fd < TRACKED_FDS && fd_paths[fd] != NULL ? fd_paths[fd] : "?";
}

/* A file renamed: the descriptors opened under its old name now stand for
 * it under the new one. */
static void renamed(const char* from, const char* to)
{
    for (int fd = 0; fd < TRACKED_FDS; ++fd)
        if (fd_paths[fd] != NULL && strcmp(fd_paths[fd], from) == 0)
            remember_path(fd, to);
}

/* ---- closing: the descriptor no longer stands for its file ---- */

static void forget(int fd)
{
    if (fd < 0)
        return;
    if (fd == tracked_fd)
        tracked_fd = -1;
    if (fd == full_fd)
        full_fd = -1;
    if (fd < TRACKED_FDS) {
        free(fd_paths[fd]);
        fd_paths[fd] = NULL;
    }
}

int close(int fd)
{
    static int (*real)(int);
    if (real == NULL)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    forget(fd);
    return real(fd);
}

/* The standard library closes a stream's descriptor inside fclose, out of
 * the close wrapper's sight. */
int fclose(FILE* file)
{
    static int (*real)(FILE*);
    if (real == NULL)
        real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    if (file != NULL)
        forget(fileno(file));
    return real(file);
}

int dup2(int from, int to)
{
    static int (*real)(int, int);
    if (real == NULL)
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "dup2");
    int result = real(from, to);
    if (result >= 0 && from != to)
        forget(to);
    return result;
}

int dup3(int from, int to, int flags)
{
    static int (*real)(int, int, int);
    if (real == NULL)
        real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "dup3");
    int result = real(from, to, flags);
    if (result >= 0)
        forget(to);
    return result;
}


/* ---- the Nth call of a kind fails ---- */

static char fail_name[16];
static char fail_suffix[256];
static long long fail_at;
static int fail_errno;
static long long fail_calls;
static int fail_parsed;

static void write_fail_count(void);

static void parse_fail_at(void)
{
    if (fail_parsed)
        return;
    fail_parsed = 1;
    const char* spec = getenv("FENDLOW_FAIL_AT");
    if (spec == NULL)
        return;
    const char* first = strchr(spec, ':');
    const char* second = first != NULL ? strchr(first + 1, ':') : NULL;
    const char* third = second != NULL ? strchr(second + 1, ':') : NULL;
    if (third == NULL || (size_t)(first - spec) >= sizeof fail_name ||
        (size_t)(second - first - 1) >= sizeof fail_suffix)
        return;
    memcpy(fail_name, spec, (size_t)(first - spec));
    memcpy(fail_suffix, first + 1, (size_t)(second - first - 1));
    fail_at = atoll(second + 1);
    fail_errno = atoi(third + 1);
    if (getenv("FENDLOW_FAIL_COUNT") != NULL)
        atexit(write_fail_count);
}

static void traced(const char* name, const char* first, const char* second, int result);

/* True when this call of name on the file at path is the one that fails
 * (errno set). */
static int fails_now_at(const char* name, const char* path)
{
    parse_fail_at();
    if (fail_name[0] == '\0' || strcmp(name, fail_name) != 0)
        return 0;
    size_t n = strlen(path), m = strlen(fail_suffix);
    if (m == 0 || n < m || strcmp(path + n - m, fail_suffix) != 0)
        return 0;
    if (++fail_calls != fail_at)
        return 0;
    traced("injected", name, path, -1);
    errno = fail_errno;
    return 1;
}

static int fails_now(const char* name, int fd)
{
    return fails_now_at(name, path_of(fd));
}

static void write_fail_count(void)
{
    static int (*real_open)(const char*, int, ...);
    real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    static ssize_t (*real_write)(int, const void*, size_t);
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int fd = real_open(getenv("FENDLOW_FAIL_COUNT"), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", fail_calls);
    if (n > 0)
        real_write(fd, line, (size_t)n);
    ((int (*)(int))dlsym(RTLD_NEXT, "close"))(fd);
}

/* ---- images of what a power cut could leave ---- */

static int images_parsed;
static const char* image_dir;
static const char* image_root;
static long long images_taken;

static int images_on(void)
{
    if (!images_parsed) {
        images_parsed = 1;
        image_dir = getenv("FENDLOW_IMAGES");
        image_root = getenv("FENDLOW_IMAGE_ROOT");
        if (image_dir != NULL && image_root != NULL) {
            char durable[4096];
            snprintf(durable, sizeof durable, "%s/durable", image_dir);
            mkdir(image_dir, 0755);
            mkdir(durable, 0755);
        }
    }
    return image_dir != NULL && image_root != NULL;
}

static int real_open_plain(const char* path, int flags, mode_t mode)
{
    static int (*real)(const char*, int, ...);
    if (real == NULL)
        real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real(path, flags, mode);
}

static void real_close_plain(int fd)
{
    static int (*real)(int);
    if (real == NULL)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real(fd);
}

static long long birth_of(int dir_fd, const char* path, int flags)
{
    struct statx status;
    if (statx(dir_fd, path, flags, STATX_BTIME, &status) != 0 ||
        (status.stx_mask & STATX_BTIME) == 0)
        return 0;
    return (long long)status.stx_btime.tv_sec * 1000000000LL + status.stx_btime.tv_nsec;
}

/* The bytes of from (a path, or a descriptor when from_fd >= 0) into a new
 * file to, with the time of last change given. */
static void copy_bytes(const char* from, int from_fd, const char* to, const struct timespec* modified)
{
    int in = from_fd >= 0 ? from_fd : real_open_plain(from, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return;
    int out = real_open_plain(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        loff_t in_at = 0;
        while (copy_file_range(in, &in_at, out, NULL, 1 << 20, 0) > 0) {
        }
        const struct timespec times[2] = {*modified, *modified};
        futimens(out, times);
        real_close_plain(out);
    }
    if (from_fd < 0)
        real_close_plain(in);
}

static void copy_tree(const char* from, const char* to, const char* relative, FILE* manifest)
{
    DIR* dir = opendir(from);
    if (dir == NULL)
        return;
    mkdir(to, 0755);
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char source[4096], target[4096], name[4096];
        snprintf(source, sizeof source, "%s/%s", from, entry->d_name);
        snprintf(target, sizeof target, "%s/%s", to, entry->d_name);
        snprintf(name, sizeof name, "%s%s%s", relative, *relative != '\0' ? "/" : "", entry->d_name);
        struct stat status;
        if (lstat(source, &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            copy_tree(source, target, name, manifest);
        else if (S_ISREG(status.st_mode)) {
            copy_bytes(source, -1, target, &status.st_mtim);
            fprintf(manifest, "%s %llu %llu %lld\n", name, (unsigned long long)status.st_dev,
                    (unsigned long long)status.st_ino, birth_of(AT_FDCWD, source, AT_SYMLINK_NOFOLLOW));
        }
    }
    closedir(dir);
}

/* Before a call that a power cut may come just before. */
static void take_image(const char* call, const char* first, const char* second)
{
    if (!images_on())
        return;
    int error = errno;
    ++images_taken;
    char path[4096];
    snprintf(path, sizeof path, "%s/%lld.manifest", image_dir, images_taken);
    FILE* manifest = fopen(path, "w");
    if (manifest != NULL) {
        snprintf(path, sizeof path, "%s/%lld", image_dir, images_taken);
        copy_tree(image_root, path, "", manifest);
        fclose(manifest);
    }
    snprintf(path, sizeof path, "%s/%lld.call", image_dir, images_taken);
    FILE* label = fopen(path, "w");
    if (label != NULL) {
        fprintf(label, "%s %s %s\n", call, first != NULL ? first : "", second != NULL ? second : "");
        fclose(label);
    }
    errno = error;
}

/* After an fsync of a directory: its names are on disk. */
static void keep_names(int fd, const struct stat* directory)
{
    char self[64], target[4096];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    snprintf(target, sizeof target, "%s/durable/%lld-dir-%llu-%llu", image_dir, images_taken,
             (unsigned long long)directory->st_dev, (unsigned long long)directory->st_ino);
    DIR* dir = opendir(self);
    if (dir == NULL)
        return;
    FILE* names = fopen(target, "w");
    for (struct dirent* entry; names != NULL && (entry = readdir(dir)) != NULL;) {
        struct stat status;
        if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        fprintf(names, "%s %llu %llu %lld\n", entry->d_name, (unsigned long long)status.st_dev,
                (unsigned long long)status.st_ino, birth_of(dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW));
    }
    if (names != NULL)
        fclose(names);
    closedir(dir);
}

/* After an fsync of fd: its bytes (a directory: its names) are on disk. */
static void keep_durable(int fd)
{
    struct stat status;
    if (!images_on() || fstat(fd, &status) != 0)
        return;
    int error = errno;
    if (S_ISDIR(status.st_mode)) {
        keep_names(fd, &status);
        errno = error;
        return;
    }
    if (!S_ISREG(status.st_mode))
        return;
    char target[4096];
    snprintf(target, sizeof target, "%s/durable/%lld-%llu-%llu-%lld", image_dir, images_taken,
             (unsigned long long)status.st_dev, (unsigned long long)status.st_ino, birth_of(fd, "", AT_EMPTY_PATH));
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int in = real_open_plain(self, O_RDONLY | O_CLOEXEC, 0);
    if (in >= 0) {
        copy_bytes(NULL, in, target, &status.st_mtim);
        real_close_plain(in);
    }
    errno = error;
}

/* The path of the file mapped at address into mapped ("" when none), and
 * the offsets in that file from which to which the range of length bytes
 * from address reaches (within that one mapping). */
static void mapped_range(void* address, size_t length, char* mapped, size_t size, long long* from, long long* to)
{
    *mapped = '\0';
    *from = *to = 0;
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == NULL)
        return;
    char line[4608];
    while (*mapped == '\0' && fgets(line, sizeof line, maps) != NULL) {
        unsigned long long low = 0, high = 0, offset = 0;
        int at = 0;
        if (sscanf(line, "%llx-%llx %*s %llx %*s %*s %n", &low, &high, &offset, &at) < 3 || at == 0)
            continue;
        const unsigned long long start = (unsigned long long)(uintptr_t)address;
        if (start < low || start >= high)
            continue;
        char* path = line + at;
        path[strcspn(path, "\n")] = '\0';
        if (*path != '/')
            continue;
        snprintf(mapped, size, "%s", path);
        const unsigned long long end = length > high - start ? high : start + length;
        *from = (long long)(offset + (start - low));
        *to = (long long)(offset + (end - low));
    }
    fclose(maps);
}

static void mapped_file(void* address, char* mapped, size_t size)
{
    long long from, to;
    mapped_range(address, 1, mapped, size, &from, &to);
}

/* After an msync of a mapping: only the part of the file that the range
 * maps is on disk (the kernel writes the dirty pages of that range, and
 * the file's size with them); what was written beyond it, through another
 * mapping or with write(2), is not.  Kept as DIR/durable/S-part-DEVICE-
 * INODE-BIRTH: a line "FROM TO SIZE", then the bytes from FROM to TO. */
static void keep_mapped_durable(void* address, size_t length)
{
    char path[4096];
    long long from, to;
    mapped_range(address, length, path, sizeof path, &from, &to);
    int fd = *path != '\0' ? real_open_plain(path, O_RDONLY | O_CLOEXEC, 0) : -1;
    if (fd < 0)
        return;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (to > (long long)status.st_size)
            to = (long long)status.st_size;
        if (from > to)
            from = to;
        char target[4096];
        snprintf(target, sizeof target, "%s/durable/%lld-part-%llu-%llu-%lld", image_dir, images_taken,
                 (unsigned long long)status.st_dev, (unsigned long long)status.st_ino,
                 birth_of(fd, "", AT_EMPTY_PATH));
        int out = real_open_plain(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            char head[96];
            int n = snprintf(head, sizeof head, "%lld %lld %lld\n", from, to, (long long)status.st_size);
            static ssize_t (*real_write)(int, const void*, size_t);
            if (real_write == NULL)
                real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
            if (n > 0)
                real_write(out, head, (size_t)n);
            loff_t in_at = from;
            while (in_at < to && copy_file_range(fd, &in_at, out, NULL, (size_t)(to - in_at), 0) > 0) {
            }
            const struct timespec times[2] = {status.st_mtim, status.st_mtim};
            futimens(out, times);
            real_close_plain(out);
        }
    }
    real_close_plain(fd);
}

/* An open that makes a file without a name (O_TMPFILE holds O_DIRECTORY's
 * bit too). */
#define MAKES_UNNAMED(flags) (((flags) & O_TMPFILE) == O_TMPFILE)

/* ---- the trace and the signal after a named call ---- */

static int trace_fd = -2;
static char signal_name[32];
static long long signal_count;
static int signal_number = SIGKILL;
static long long calls_seen;

static void parse_trace(void)
{
    if (trace_fd != -2)
        return;
    trace_fd = -1;
    static int (*real_open)(const char*, int, ...);
    real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    const char* path = getenv("FENDLOW_TRACE");
    if (path != NULL && *path != '\0')
        trace_fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const char* after = getenv("FENDLOW_SIGNAL_AFTER");
    if (after == NULL)
        return;
    const char* colon = strchr(after, ':');
    if (colon == NULL || (size_t)(colon - after) >= sizeof signal_name)
        return;
    memcpy(signal_name, after, (size_t)(colon - after));
    signal_count = atoll(colon + 1);
    const char* second = strchr(colon + 1, ':');
    if (second != NULL)
        signal_number = atoi(second + 1);
}

/* One traced call has returned with result. */
static void traced(const char* name, const char* first, const char* second, int result)
{
    parse_trace();
    if (trace_fd >= 0) {
        static ssize_t (*real_write)(int, const void*, size_t);
        if (real_write == NULL)
            real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
        char line[1200];
        int n = snprintf(line, sizeof line, "%s%s%s%s%s%s\n", name, first != NULL ? " " : "",
                         first != NULL ? first : "", second != NULL ? " " : "", second != NULL ? second : "",
                         result < 0 ? " failed" : "");
        if (n > 0 && (size_t)n < sizeof line)
            real_write(trace_fd, line, (size_t)n);
    }
    if (signal_count > 0 && strcmp(name, signal_name) == 0 && ++calls_seen == signal_count)
        kill(getpid(), signal_number);
}

/* A file made without a name (O_TMPFILE) in the directory at path: named
 * DIR/(unnamed) until a link gives it a name. */
static const char* unnamed_in(const char* path, char* name, size_t size)
{
    const size_t length = strlen(path);
    snprintf(name, size, "%s%s(unnamed)", path, length > 0 && path[length - 1] == '/' ? "" : "/");
    return name;
}

static int opened(const char* path, int flags, int fd)
{
    char unnamed[4096];
    if (MAKES_UNNAMED(flags))
        path = unnamed_in(path, unnamed, sizeof unnamed);
    replace_after_open(path, fd);
    fill_after_open(path, fd);
    remember_path(fd, path);
    if ((flags & O_CREAT) != 0 || MAKES_UNNAMED(flags))
        traced("create", path, NULL, fd);
    if (fd >= 0 && ends_with_suffix(path) && (strcmp(kind, "read") == 0 || strcmp(kind, "write") == 0 ||
                                              strcmp(kind, "kill") == 0 || strcmp(kind, "readonce") == 0)) {
        tracked_fd = fd;
        done_bytes = 0;
    }
    (void)flags;
    return fd;
}

static int refused(const char* path, int flags)
{
    parse();
    if (!ends_with_suffix(path))
        return 0;
    if (strcmp(kind, "open") == 0) {
        errno = ENXIO;
        return 1;
    }
    if (strcmp(kind, "create") == 0 && (flags & O_CREAT) != 0) {
        errno = EACCES;
        return 1;
    }
    if (strcmp(kind, "unnamed") == 0 && MAKES_UNNAMED(flags)) {
        errno = EOPNOTSUPP;
        return 1;
    }
    return 0;
}

#define OPEN_WRAPPER(name)                                                         \
    int name(const char* path, int flags, ...)                                     \
    {                                                                              \
        static int (*real)(const char*, int, ...);                                 \
        if (real == NULL)                                                          \
            real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);        \
        mode_t mode = 0;                                                           \
        if ((flags & O_CREAT) != 0 || MAKES_UNNAMED(flags)) {                \
            va_list args;                                                          \
            va_start(args, flags);                                                 \
            mode = (mode_t)va_arg(args, int);                                      \
            va_end(args);                                                          \
        }                                                                          \
        if (refused(path, flags))                                                  \
            return -1;                                                             \
        return opened(path, flags, real(path, flags, mode));                       \
    }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

/* The library's recovery makes its new file with mkstemp: followed like an
 * open with O_CREAT. */
int mkstemp(char* name)
{
    static int (*real)(char*);
    if (real == NULL)
        real = (int (*)(char*))dlsym(RTLD_NEXT, "mkstemp");
    parse();
    int fd = real(name);
    int error = errno;
    opened(name, O_CREAT, fd);
    errno = error;
    return fd;
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static ssize_t (*real)(int, void*, size_t);
    if (real == NULL)
        real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (fails_now("read", fd))
        return -1;
    if (fd == tracked_fd && strcmp(kind, "read") == 0) {
        if (done_bytes >= limit) {
            errno = EIO;
            return -1;
        }
        if ((long long)count > limit - done_bytes)
            count = (size_t)(limit - done_bytes);
        ssize_t got = real(fd, buffer, count);
        if (got > 0)
            done_bytes += got;
        return got;
    }
    if (fd == tracked_fd && strcmp(kind, "readonce") == 0) {
        static int failed;
        if (!failed && done_bytes + (long long)count > limit) {
            failed = 1;
            errno = EIO;
            return -1;
        }
        ssize_t got = real(fd, buffer, count);
        if (got > 0)
            done_bytes += got;
        return got;
    }
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (fails_now("write", fd))
        return -1;
    if (fd == tracked_fd && strcmp(kind, "write") == 0) {
        if (done_bytes + (long long)count > limit) {
            errno = ENOSPC;
            return -1;
        }
    }
    ssize_t put = real(fd, buffer, count);
    if (fd == tracked_fd && put > 0) {
        done_bytes += put;
        if (strcmp(kind, "kill") == 0 && done_bytes >= limit)
            kill(getpid(), SIGKILL);
    }
    parse_trace();
    if (fd != trace_fd && signal_count > 0 && strcmp(signal_name, "write") == 0 && ++calls_seen == signal_count)
        kill(getpid(), signal_number);
    return put;
}

ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t count, unsigned int flags)
{
    static ssize_t (*real)(int, off64_t*, int, off64_t*, size_t, unsigned int);
    if (real == NULL)
        real = (ssize_t(*)(int, off64_t*, int, off64_t*, size_t, unsigned int))dlsym(RTLD_NEXT, "copy_file_range");
    parse();
    const int counted = out == tracked_fd && strcmp(kind, "kill") == 0;
    if (counted && (long long)count > limit - done_bytes)
        count = limit > done_bytes ? (size_t)(limit - done_bytes) : 0;
    if (counted && count == 0)
        kill(getpid(), SIGKILL);
    ssize_t put = real(in, in_at, out, out_at, count, flags);
    if (counted && put > 0) {
        done_bytes += put;
        if (done_bytes >= limit)
            kill(getpid(), SIGKILL);
    }
    return put;
}

/* ---- every way of giving a file a name ---- */

/* The rename fault for the call naming to; true when it strikes (errno
 * set, the call traced as failed).  Otherwise the image of the moment
 * before the call. */
static int name_refused(const char* call, const char* from, const char* to)
{
    parse();
    if (strcmp(kind, "rename") == 0 && ends_with_suffix(to)) {
        errno = EXDEV;
        traced(call, from, to, -1);
        return 1;
    }
    take_image(call, from, to);
    return 0;
}

/* After the call: a rename takes the descriptors of the old name along
 * (a link leaves them); the call traced; errno as the call left it. */
static int named_as(const char* call, const char* from, const char* to, int result, int moves)
{
    int error = errno;
    if (result == 0 && moves)
        renamed(from, to);
    traced(call, from, to, result);
    errno = error;
    return result;
}

/* The C library's function of that name, looked up once. */
#define REAL(name)                                                                 \
    static __typeof__(name)* real;                                                 \
    if (real == NULL)                                                              \
        real = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to)
{
    REAL(rename);
    if (name_refused("rename", from, to))
        return -1;
    return named_as("rename", from, to, real(from, to), 1);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    REAL(renameat);
    if (name_refused("renameat", from, to))
        return -1;
    return named_as("renameat", from, to, real(from_dir, from, to_dir, to), 1);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags)
{
    REAL(renameat2);
    if (name_refused("renameat2", from, to))
        return -1;
    return named_as("renameat2", from, to, real(from_dir, from, to_dir, to, flags), 1);
}

int link(const char* from, const char* to)
{
    REAL(link);
    if (name_refused("link", from, to))
        return -1;
    return named_as("link", from, to, real(from, to), 0);
}

/* A link of a descriptor's file through /proc/self/fd/N is traced under
 * the descriptor's path, and a file made without a name stands for the
 * name it was given. */
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    REAL(linkat);
    int fd = -1;
    char rest = '\0';
    const char* shown = from;
    if (sscanf(from, "/proc/self/fd/%d%c", &fd, &rest) == 1 && fd >= 0 && fd < TRACKED_FDS && fd_paths[fd] != NULL)
        shown = fd_paths[fd];
    else
        fd = -1;
    char traced_from[4096];
    snprintf(traced_from, sizeof traced_from, "%s", shown);
    if (name_refused("linkat", traced_from, to))
        return -1;
    int result = real(from_dir, from, to_dir, to, flags);
    if (result == 0 && fd >= 0 && strstr(traced_from, "(unnamed)") != NULL)
        remember_path(fd, to);
    return named_as("linkat", traced_from, to, result, 0);
}

#define PATH_CALL(name)                                                            \
    int name(const char* path)                                                     \
    {                                                                              \
        static int (*real)(const char*);                                           \
        if (real == NULL)                                                          \
            real = (int (*)(const char*))dlsym(RTLD_NEXT, #name);                  \
        take_image(#name, path, NULL);                                             \
        int result = real(path);                                                   \
        int error = errno;                                                         \
        traced(#name, path, NULL, result);                                         \
        errno = error;                                                             \
        return result;                                                             \
    }

PATH_CALL(unlink)
PATH_CALL(remove)

#define FD_CALL(name)                                                              \
    int name(int fd)                                                               \
    {                                                                              \
        static int (*real)(int);                                                   \
        if (real == NULL)                                                          \
            real = (int (*)(int))dlsym(RTLD_NEXT, #name);                          \
        take_image(#name, path_of(fd), NULL);                                      \
        if (fails_now(#name, fd)) {                                                \
            int error = errno;                                                     \
            traced(#name, path_of(fd), NULL, -1);                                  \
            errno = error;                                                         \
            return -1;                                                             \
        }                                                                          \
        int result = real(fd);                                                     \
        int error = errno;                                                         \
        if (result == 0)                                                           \
            keep_durable(fd);                                                      \
        traced(#name, path_of(fd), NULL, result);                                  \
        errno = error;                                                             \
        return result;                                                             \
    }

FD_CALL(fsync)
FD_CALL(fdatasync)

int msync(void* address, size_t length, int flags)
{
    static int (*real)(void*, size_t, int);
    if (real == NULL)
        real = (int (*)(void*, size_t, int))dlsym(RTLD_NEXT, "msync");
    take_image("msync", NULL, NULL);
    parse_fail_at();
    if (strcmp(fail_name, "msync") == 0) {
        char path[4096];
        mapped_file(address, path, sizeof path);
        if (fails_now_at("msync", path)) {
            int error = errno;
            traced("msync", NULL, NULL, -1);
            errno = error;
            return -1;
        }
    }
    int result = real(address, length, flags);
    int error = errno;
    if (result == 0 && (flags & MS_SYNC) != 0 && images_on())
        keep_mapped_durable(address, length);
    traced("msync", NULL, NULL, result);
    errno = error;
    return result;
}

off_t lseek(int fd, off_t offset, int whence)
{
    static off_t (*real)(int, off_t, int);
    if (real == NULL)
        real = (off_t(*)(int, off_t, int))dlsym(RTLD_NEXT, "lseek");
    if (fails_now("lseek", fd))
        return -1;
    return real(fd, offset, whence);
}

int sync_file_range(int fd, off_t offset, off_t length, unsigned int flags)
{
    static int (*real)(int, off_t, off_t, unsigned int);
    if (real == NULL)
        real = (int (*)(int, off_t, off_t, unsigned int))dlsym(RTLD_NEXT, "sync_file_range");
    parse();
    if (strcmp(kind, "writeback") == 0 && (flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0 && ends_with_suffix(path_of(fd))) {
        errno = EIO;
        return -1;
    }
    return real(fd, offset, length, flags);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static int (*real)(int, uid_t, gid_t);
    if (real == NULL)
        real = (int (*)(int, uid_t, gid_t))dlsym(RTLD_NEXT, "fchown");
    parse();
    if (strcmp(kind, "chown") == 0 && ends_with_suffix(path_of(fd))) {
        errno = EPERM;
        return -1;
    }
    return real(fd, owner, group);
}

int statvfs(const char* path, struct statvfs* buffer)
{
    static int (*real)(const char*, struct statvfs*);
    if (real == NULL)
        real = (int (*)(const char*, struct statvfs*))dlsym(RTLD_NEXT, "statvfs");
    int result = real(path, buffer);
    parse();
    if (result == 0 && strcmp(kind, "room") == 0)
        buffer->f_bavail = (fsblkcnt_t)(atoll(suffix) / (long long)buffer->f_frsize);
    return result;
}

int gdbm_store(GDBM_FILE db, datum key, datum content, int flag)
{
    static int (*real)(GDBM_FILE, datum, datum, int);
    if (real == NULL)
        real = (int (*)(GDBM_FILE, datum, datum, int))dlsym(RTLD_NEXT, "gdbm_store");
    static long pause_us = -1;
    if (pause_us < 0) {
        const char* pause = getenv("FENDLOW_STORE_PAUSE_US");
        pause_us = pause != NULL ? strtol(pause, NULL, 10) : 0;
    }
    if (pause_us > 0)
        usleep((useconds_t)pause_us);
    int result = real(db, key, content, flag);
    parse_trace();
    if (signal_count > 0 && strcmp(signal_name, "gdbm_store") == 0 && ++calls_seen == signal_count)
        kill(getpid(), signal_number);
    return result;
}

datum gdbm_fetch(GDBM_FILE db, datum key)
{
    static datum (*real)(GDBM_FILE, datum);
    if (real == NULL)
        real = (datum(*)(GDBM_FILE, datum))dlsym(RTLD_NEXT, "gdbm_fetch");
    datum result = real(db, key);
    parse_trace();
    if (signal_count > 0 && strcmp(signal_name, "gdbm_fetch") == 0 && ++calls_seen == signal_count)
        kill(getpid(), signal_number);
    return result;
}

int gdbm_delete(GDBM_FILE db, datum key)
{
    static int (*real)(GDBM_FILE, datum);
    if (real == NULL)
        real = (int (*)(GDBM_FILE, datum))dlsym(RTLD_NEXT, "gdbm_delete");
    static long long deletions;
    parse();
    if (strcmp(kind, "delete") == 0 && ++deletions == limit) {
        if (strcmp(suffix, "gone") == 0) {
            const datum nothing = {(char*)"\001no such key\001", 13};
            return real(db, nothing);
        }
        // Looked up, as the shim is loaded into programs without the library too.
        void (*set_errno)(GDBM_FILE, gdbm_error, int) =
            (void (*)(GDBM_FILE, gdbm_error, int))dlsym(RTLD_NEXT, "gdbm_set_errno");
        if (set_errno != NULL)
            set_errno(db, GDBM_FILE_WRITE_ERROR, 0);
        return -1;
    }
    int result = real(db, key);
    parse_trace();
    if (signal_count > 0 && strcmp(signal_name, "gdbm_delete") == 0 && ++calls_seen == signal_count)
        kill(getpid(), signal_number);
    return result;
}
