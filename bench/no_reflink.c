// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded (LD_PRELOAD) into a program on a file system that shares
// blocks, such as XFS: the reflink (FICLONE) and copy_file_range, which XFS
// also answers by sharing blocks, fail as on a file system that cannot, so
// that the program copies its snapshot by reads and writes.  Everything
// else goes to the C library.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/fs.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, ...);
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == FICLONE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (real == NULL)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    return real(fd, request, argument);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t length, unsigned flags)
{
    (void)in, (void)in_offset, (void)out, (void)out_offset, (void)length, (void)flags;
    errno = EXDEV;
    return -1;
}
