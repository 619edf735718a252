// Preloaded into norvel-cli by the crash-point test. Counts the calls that change a file or folder
// (creating or opening one for writing, writing, truncating, renaming, linking, removing, making a
// folder) and kills the process with SIGKILL just before call number $NORVEL_KILL_AT. With
// $NORVEL_CALL_COUNT set, the number of such calls is written to that file when the process ends.
// With $NORVEL_FAIL_FLUSH_AT, flush number N (fsync, fdatasync or syncfs) fails with EIO instead of
// flushing; with $NORVEL_FLUSH_COUNT set, the number of flushes is written to that file at the end.
// With $NORVEL_FAIL_WRITE_AT, write number N (write or copy_file_range) fails with EIO, as a worn card
// answers; with $NORVEL_WRITE_COUNT set, the number of writes is written to that file at the end.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "RealCall.h"

// Counts a call of one kind in *count; true when it is the one $variable names.
static int IsNumbered(const char* variable, long* count, long* number) {
    if (*number < 0) {
        const char* at = getenv(variable);
        *number = at != NULL ? atol(at) : 0;
    }
    return ++*count == *number;
}

static long calls;

static void Count(void) {
    static long killAt = -1;
    if (IsNumbered("NORVEL_KILL_AT", &calls, &killAt)) {
        raise(SIGKILL);
    }
}

static int Changes(int flags) {
    return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0;
}

static long flushes;

static int FailsFlush(void) {
    static long failAt = -1;
    return IsNumbered("NORVEL_FAIL_FLUSH_AT", &flushes, &failAt);
}

static long writes;

static int FailsWrite(void) {
    static long failAt = -1;
    return IsNumbered("NORVEL_FAIL_WRITE_AT", &writes, &failAt);
}

static void WriteNumber(const char* variable, long number) {
    const char* path = getenv(variable);
    if (path == NULL) {
        return;
    }
    char text[32];
    const int length = snprintf(text, sizeof text, "%ld\n", number);
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!syscall(SYS_write, fd, text, length);
        syscall(SYS_close, fd);
    }
}

__attribute__((destructor)) static void WriteCounts(void) {
    WriteNumber("NORVEL_CALL_COUNT", calls);
    WriteNumber("NORVEL_FLUSH_COUNT", flushes);
    WriteNumber("NORVEL_WRITE_COUNT", writes);
}

int open(const char* path, int flags, ...) {
    REAL(open)
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (Changes(flags)) {
        Count();
    }
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64)
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (Changes(flags)) {
        Count();
    }
    return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    REAL(openat)
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (Changes(flags)) {
        Count();
    }
    return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    REAL(openat64)
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (Changes(flags)) {
        Count();
    }
    return real_openat64(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    REAL(write)
    if (fd > 2) {
        Count();
        if (FailsWrite()) {
            errno = EIO;
            return -1;
        }
    }
    return real_write(fd, data, size);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned flags) {
    REAL(copy_file_range)
    Count();
    if (FailsWrite()) {
        errno = EIO;
        return -1;
    }
    return real_copy_file_range(in, inOffset, out, outOffset, size, flags);
}

#define COUNTED(name, params, args) \
    int name params {               \
        REAL(name)                  \
        Count();                    \
        return real_##name args;    \
    }

COUNTED(ftruncate, (int fd, off_t length), (fd, length))
COUNTED(rename, (const char* from, const char* to), (from, to))
COUNTED(renameat, (int fromDir, const char* from, int toDir, const char* to), (fromDir, from, toDir, to))
COUNTED(renameat2, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
        (fromDir, from, toDir, to, flags))
COUNTED(link, (const char* from, const char* to), (from, to))
COUNTED(linkat, (int fromDir, const char* from, int toDir, const char* to, int flags),
        (fromDir, from, toDir, to, flags))
COUNTED(unlink, (const char* path), (path))
COUNTED(unlinkat, (int dir, const char* path, int flags), (dir, path, flags))
COUNTED(rmdir, (const char* path), (path))
COUNTED(mkdir, (const char* path, mode_t mode), (path, mode))
COUNTED(mkdirat, (int dir, const char* path, mode_t mode), (dir, path, mode))

#define FLUSH(name)             \
    int name(int fd) {          \
        REAL(name)              \
        if (FailsFlush()) {     \
            errno = EIO;        \
            return -1;          \
        }                       \
        return real_##name(fd); \
    }

FLUSH(fsync)
FLUSH(fdatasync)
FLUSH(syncfs)
