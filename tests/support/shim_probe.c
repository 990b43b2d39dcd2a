/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A small program for the tests of the fault shim itself, run with the
 * shim loaded:
 *
 *   shim_probe open|fopen FIRST SECOND
 *
 * opens FIRST for writing (by open or by fopen) and closes it the same
 * way; opens SECOND for reading and writing, which gets FIRST's old
 * descriptor; writes "xyz" to it, cuts it to one byte and reads that byte
 * back; closes it and makes a pipe on the same descriptor number, which
 * it synchronises (a call that fails on a pipe, and that the shim's trace
 * lists).  Every step prints one line: "descriptor reused", "write: ok",
 * "truncate: ok", "seek: ok", "read: x", "pipe reused"; a step that fails
 * prints its name and the system's error text and ends the probe with
 * status 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void report(const char* step, int ok)
{
    if (!ok) {
        printf("%s: %s\n", step, strerror(errno));
        exit(1);
    }
    printf("%s: ok\n", step);
}

/* FIRST, opened and closed; its descriptor, or -1. */
static int open_and_close(const char* how, const char* path)
{
    if (strcmp(how, "fopen") == 0) {
        FILE* file = fopen(path, "w");
        if (file == NULL)
            return -1;
        int fd = fileno(file);
        fclose(file);
        return fd;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        close(fd);
    return fd;
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    setvbuf(stdout, NULL, _IOLBF, 0);  /* every line out before a kill */
    int first = open_and_close(argv[1], argv[2]);
    int fd = open(argv[3], O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (first < 0 || fd < 0)
        return 1;
    if (fd == first)
        printf("descriptor reused\n");

    report("write", write(fd, "xyz", 3) == 3);
    report("truncate", ftruncate(fd, 1) == 0);
    char byte = 0;
    report("seek", lseek(fd, 0, SEEK_SET) == 0);
    if (read(fd, &byte, 1) != 1)
        report("read", 0);
    printf("read: %c\n", byte);
    close(fd);

    int ends[2];
    if (pipe(ends) != 0)
        return 1;
    if (ends[0] == fd)
        printf("pipe reused\n");
    fsync(ends[0]);
    return 0;
}
