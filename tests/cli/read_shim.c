/* A read shim for tests of the real read path: preloaded (LD_PRELOAD) into
 * a program, it makes reads of one file fail with EIO wherever they touch a
 * given byte range, the way reads of a failing card fail.
 *
 *   REVENNA_SHIM_FILE  the file's path, as /proc/self/fd/N names it
 *   REVENNA_SHIM_BAD   the ranges, "start-end,start-end" in bytes, end excluded
 *   REVENNA_SHIM_COUNT where to write, at exit, "<reads> <failed reads>" of
 *                      the file (optional; for measuring what a run costs)
 *
 * pread, pread64 and read are wrapped; everything else goes through. */
/* Both the 32- and 64-bit-offset names are defined here: a build that asks
 * for 64-bit offsets everywhere would turn pread into pread64 as well. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*pread64_fn)(int, void*, size_t, off64_t);
typedef ssize_t (*read_fn)(int, void*, size_t);

static unsigned long long reads, failed;

static void write_counts(void) __attribute__((destructor));
static void write_counts(void)
{
    const char* to = getenv("REVENNA_SHIM_COUNT");
    if (!to) return;
    FILE* f = fopen(to, "w");
    if (!f) return;
    fprintf(f, "%llu %llu\n", reads, failed);
    fclose(f);
}

/* True when fd is the shimmed file and [offset, offset + len) touches a bad range. */
static int touches_bad(int fd, unsigned long long offset, size_t len)
{
    const char* file = getenv("REVENNA_SHIM_FILE");
    const char* bad = getenv("REVENNA_SHIM_BAD");
    if (!file || !bad || len == 0) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    if (strcmp(target, file) != 0) return 0;
    __atomic_fetch_add(&reads, 1, __ATOMIC_RELAXED); /* the scan reads on two threads */
    const char* p = bad;
    for (;;) {
        char* end = NULL;
        unsigned long long start = strtoull(p, &end, 10);
        if (*end != '-') return 0;
        unsigned long long stop = strtoull(end + 1, &end, 10);
        if (start < offset + len && offset < stop) return 1;
        if (*end != ',') return 0;
        p = end + 1;
    }
}

static int fails(int fd, unsigned long long offset, size_t len)
{
    if (!touches_bad(fd, offset, len)) return 0;
    __atomic_fetch_add(&failed, 1, __ATOMIC_RELAXED);
    return 1;
}

ssize_t pread64(int fd, void* buf, size_t len, off64_t offset)
{
    static pread64_fn real = NULL;
    if (!real) real = (pread64_fn)dlsym(RTLD_NEXT, "pread64");
    if (offset >= 0 && fails(fd, (unsigned long long)offset, len)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, len, offset);
}

ssize_t pread(int fd, void* buf, size_t len, off_t offset)
{
    static pread_fn real = NULL;
    if (!real) real = (pread_fn)dlsym(RTLD_NEXT, "pread");
    if (offset >= 0 && fails(fd, (unsigned long long)offset, len)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, len, offset);
}

ssize_t read(int fd, void* buf, size_t len)
{
    static read_fn real = NULL;
    if (!real) real = (read_fn)dlsym(RTLD_NEXT, "read");
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && fails(fd, (unsigned long long)at, len)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buf, len);
}
