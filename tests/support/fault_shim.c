/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Fault injection for the end-to-end tests, loaded with LD_PRELOAD into
 * the real programs.  FENDLOW_FAULT names one fault:
 *
 *   open:SUFFIX         opening a file whose path ends in SUFFIX fails (ENXIO)
 *   create:SUFFIX       creating such a file (O_CREAT) fails (EACCES)
 *   read:SUFFIX:N       reads of such a file fail (EIO) after N bytes
 *   write:SUFFIX:N      writes to such a file fail (ENOSPC) after N bytes
 *   rename:SUFFIX       renaming a file to such a path fails (EXDEV)
 *   kill:SUFFIX:N       the process kills itself (SIGKILL) once N bytes
 *                       have been written to such a file
 *   full:SUFFIX         once such a file is opened (open, open64, fopen,
 *                       fopen64), its descriptor leads to /dev/full: every
 *                       write fails with ENOSPC, as on a full disk, also
 *                       the writes of the standard library's streams, which
 *                       the write wrapper below does not see; ftruncate on
 *                       it succeeds
 *   replace:SUFFIX:FROM once the first open of a file whose path ends in
 *                       SUFFIX has succeeded, the file FROM is renamed over
 *                       that path, as another program's rebuild would do
 *                       between the library's open and its lock
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
    int full = real_open("/dev/full", O_WRONLY);
    if (full < 0)
        return;
    dup2(full, fd);
    close(full);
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

static int opened(const char* path, int flags, int fd)
{
    replace_after_open(path, fd);
    fill_after_open(path, fd);
    if (fd >= 0 && ends_with_suffix(path) && (strcmp(kind, "read") == 0 || strcmp(kind, "write") == 0 ||
                                              strcmp(kind, "kill") == 0)) {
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
    return 0;
}

#define OPEN_WRAPPER(name)                                                         \
    int name(const char* path, int flags, ...)                                     \
    {                                                                              \
        static int (*real)(const char*, int, ...);                                 \
        if (real == NULL)                                                          \
            real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name);        \
        mode_t mode = 0;                                                           \
        if ((flags & O_CREAT) != 0) {                                              \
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

ssize_t read(int fd, void* buffer, size_t count)
{
    static ssize_t (*real)(int, void*, size_t);
    if (real == NULL)
        real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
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
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (real == NULL)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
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
    return put;
}

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*);
    if (real == NULL)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    parse();
    if (strcmp(kind, "rename") == 0 && ends_with_suffix(to)) {
        errno = EXDEV;
        return -1;
    }
    return real(from, to);
}
