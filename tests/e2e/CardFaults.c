// Preloaded into norvel-cli by the tests of faults and of two installations at once.
// $NORVEL_FAIL_RENAME=N: every rename (or link) of a hidden temporary copy into place fails with
// errno N, as a card that fails its writes answers. $NORVEL_HOLD_FILE=PATH: the first flush call
// creates PATH and waits until the test removes it (a minute at most), so that another process can
// act while this one is in the middle of its installation. $NORVEL_FAIL_FLOCK=N: every flock fails
// with errno N, as a network share that offers no locks answers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "RealCall.h"

static int FailsRename(const char* from) {
    static const char kSuffix[] = ".norvel-tmp";
    const char* error = getenv("NORVEL_FAIL_RENAME");
    const size_t length = strlen(from);
    if (error == NULL || length < sizeof kSuffix - 1 ||
        strcmp(from + length - (sizeof kSuffix - 1), kSuffix) != 0) {
        return 0;
    }
    errno = atoi(error);
    return 1;
}

static void HoldOnce(void) {
    static int held;
    const char* path = getenv("NORVEL_HOLD_FILE");
    if (held || path == NULL) {
        return;
    }
    held = 1;
    const long fd = syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        syscall(SYS_close, fd);
    }
    const struct timespec pause = {0, 10 * 1000 * 1000};
    struct stat st;
    for (int i = 0; i < 6000 && stat(path, &st) == 0; ++i) {
        nanosleep(&pause, NULL);
    }
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    REAL(renameat)
    return FailsRename(from) ? -1 : real_renameat(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    REAL(renameat2)
    return FailsRename(from) ? -1 : real_renameat2(fromDir, from, toDir, to, flags);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    REAL(linkat)
    return FailsRename(from) ? -1 : real_linkat(fromDir, from, toDir, to, flags);
}

int flock(int fd, int operation) {
    REAL(flock)
    const char* error = getenv("NORVEL_FAIL_FLOCK");
    if (error != NULL) {
        errno = atoi(error);
        return -1;
    }
    return real_flock(fd, operation);
}

#define HELD(name)              \
    int name(int fd) {          \
        REAL(name)              \
        HoldOnce();             \
        return real_##name(fd); \
    }

HELD(fsync)
HELD(fdatasync)
HELD(syncfs)
