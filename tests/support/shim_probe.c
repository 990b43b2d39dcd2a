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
 *
 *   shim_probe names
 *
 * in the current directory gives a new file a name in every way there is:
 * rename, renameat, renameat2, link and linkat, each to CALL.target, and
 * prints "CALL: ok" or "CALL: " and the system's error text; then makes
 * a file with mkstemp (made.XXXXXX), renames it to made.final and
 * synchronises it through the descriptor mkstemp gave.
 */
#define _GNU_SOURCE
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

static void named(const char* call, int result)
{
    printf("%s: %s\n", call, result == 0 ? "ok" : strerror(errno));
}

static int names(void)
{
    const char* calls[] = {"rename", "renameat", "renameat2", "link", "linkat"};
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        char target[64];
        snprintf(target, sizeof target, "%s.target", calls[i]);
        int fd = open("source", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return 1;
        close(fd);
        if (i == 0)
            named(calls[i], rename("source", target));
        else if (i == 1)
            named(calls[i], renameat(AT_FDCWD, "source", AT_FDCWD, target));
        else if (i == 2)
            named(calls[i], renameat2(AT_FDCWD, "source", AT_FDCWD, target, RENAME_NOREPLACE));
        else if (i == 3)
            named(calls[i], link("source", target));
        else
            named(calls[i], linkat(AT_FDCWD, "source", AT_FDCWD, target, 0));
        unlink("source");
    }
    char made[] = "made.XXXXXX";
    int fd = mkstemp(made);
    if (fd < 0 || rename(made, "made.final") != 0)
        return 1;
    fsync(fd);
    close(fd);
    return 0;
}

int main(int argc, char** argv)
{
    setvbuf(stdout, NULL, _IOLBF, 0);  /* every line out before a kill */
    if (argc == 2 && strcmp(argv[1], "names") == 0)
        return names();
    if (argc != 4)
        return 2;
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
