// Preloaded into norvel-cli by the durability-order test: records, in call order, every write into a
// regular file, every flush (fsync, fdatasync, syncfs, sync) and every rename, link and unlink that
// succeeded, one line each in the file named by $NORVEL_OPERATION_LOG. Files are named by device and
// inode, which a temporary copy keeps when it is renamed into place; renames also carry both paths,
// made absolute, and the inode of the folder that received the entry. Fields are separated by tabs.
//
//   write  DEV INO             flush  DEV INO             syncfs DEV              sync
//   rename DEV INO FOLDER FROM TO     link   DEV INO FOLDER FROM TO     unlink PATH
//
// The log is written with raw system calls, so that its own writes are neither recorded nor passed
// through the interceptors of a sanitized program.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "RealCall.h"

static void Append(const char* line, int length) {
    const char* logPath = getenv("NORVEL_OPERATION_LOG");
    if (logPath == NULL || length <= 0) {
        return;
    }
    const long log = syscall(SYS_openat, AT_FDCWD, logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        (void)!syscall(SYS_write, log, line, length);
        syscall(SYS_close, log);
    }
}

static void RecordFd(const char* what, int fd, int regularOnly) {
    struct stat st;
    if (getenv("NORVEL_OPERATION_LOG") == NULL || fstat(fd, &st) != 0 ||
        (regularOnly && !S_ISREG(st.st_mode))) {
        return;
    }
    char line[128];
    Append(line, snprintf(line, sizeof line, "%s\t%llu\t%llu\n", what, (unsigned long long)st.st_dev,
                          (unsigned long long)st.st_ino));
}

// `name` relative to the folder `dir` (or the working folder), as an absolute path.
static void Absolute(int dir, const char* name, char* out, size_t size) {
    if (name[0] == '/') {
        snprintf(out, size, "%s", name);
        return;
    }
    char base[PATH_MAX] = "";
    if (dir == AT_FDCWD) {
        if (syscall(SYS_getcwd, base, sizeof base) < 0) {
            base[0] = '\0';
        }
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const long n = syscall(SYS_readlinkat, AT_FDCWD, link, base, sizeof base - 1);
        base[n > 0 ? n : 0] = '\0';
    }
    snprintf(out, size, "%s/%s", base, name);
}

static void RecordMove(const char* what, const struct stat* moved, const char* from, const char* to) {
    char folder[PATH_MAX];
    snprintf(folder, sizeof folder, "%s", to);
    char* slash = strrchr(folder, '/');
    if (slash != NULL) {
        slash[slash == folder ? 1 : 0] = '\0';
    }
    struct stat dir;
    if (stat(folder, &dir) != 0) {
        dir.st_ino = 0;
    }
    char line[3 * PATH_MAX];
    Append(line, snprintf(line, sizeof line, "%s\t%llu\t%llu\t%llu\t%s\t%s\n", what,
                          (unsigned long long)moved->st_dev, (unsigned long long)moved->st_ino,
                          (unsigned long long)dir.st_ino, from, to));
}

#define WRITES(type, name, params, args, fd)  \
    type name params {                        \
        REAL(name)                            \
        const type result = real_##name args; \
        if (result > 0) {                     \
            RecordFd("write", fd, 1);         \
        }                                     \
        return result;                        \
    }

WRITES(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size), fd)
WRITES(ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at), fd)
WRITES(ssize_t, pwrite64, (int fd, const void* data, size_t size, off64_t at), (fd, data, size, at), fd)
WRITES(ssize_t, writev, (int fd, const struct iovec* parts, int count), (fd, parts, count), fd)
WRITES(ssize_t, copy_file_range,
       (int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned flags),
       (in, inOffset, out, outOffset, size, flags), out)
WRITES(ssize_t, sendfile, (int out, int in, off_t* offset, size_t size), (out, in, offset, size), out)

#define FLUSHES(name, what)                 \
    int name(int fd) {                      \
        REAL(name)                          \
        const int result = real_##name(fd); \
        if (result == 0) {                  \
            RecordFd(what, fd, 0);          \
        }                                   \
        return result;                      \
    }

FLUSHES(fsync, "flush")
FLUSHES(fdatasync, "flush")

int syncfs(int fd) {
    REAL(syncfs)
    const int result = real_syncfs(fd);
    struct stat st;
    if (result == 0 && fstat(fd, &st) == 0) {
        char line[64];
        Append(line, snprintf(line, sizeof line, "syncfs\t%llu\n", (unsigned long long)st.st_dev));
    }
    return result;
}

void sync(void) {
    REAL(sync)
    real_sync();
    Append("sync\n", 5);
}

// A rename or link from (fromDir, from) to (toDir, to): the entry is looked at before the call, and
// recorded only when the call succeeded.
#define MOVES(name, what, params, args, fromDir, from, toDir, to, flags) \
    int name params {                                                    \
        REAL(name)                                                       \
        struct stat moved;                                               \
        const int known = fstatat(fromDir, from, &moved, flags) == 0;    \
        const int result = real_##name args;                             \
        if (result == 0 && known) {                                      \
            char fromPath[PATH_MAX];                                     \
            char toPath[PATH_MAX];                                       \
            Absolute(fromDir, from, fromPath, sizeof fromPath);          \
            Absolute(toDir, to, toPath, sizeof toPath);                  \
            RecordMove(what, &moved, fromPath, toPath);                  \
        }                                                                \
        return result;                                                   \
    }

MOVES(rename, "rename", (const char* from, const char* to), (from, to), AT_FDCWD, from, AT_FDCWD, to,
      AT_SYMLINK_NOFOLLOW)
MOVES(renameat, "rename", (int fromDir, const char* from, int toDir, const char* to),
      (fromDir, from, toDir, to), fromDir, from, toDir, to, AT_SYMLINK_NOFOLLOW)
MOVES(renameat2, "rename", (int fromDir, const char* from, int toDir, const char* to, unsigned flags),
      (fromDir, from, toDir, to, flags), fromDir, from, toDir, to, AT_SYMLINK_NOFOLLOW)
MOVES(link, "link", (const char* from, const char* to), (from, to), AT_FDCWD, from, AT_FDCWD, to,
      AT_SYMLINK_NOFOLLOW)
MOVES(linkat, "link", (int fromDir, const char* from, int toDir, const char* to, int flags),
      (fromDir, from, toDir, to, flags), fromDir, from, toDir, to,
      (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW)

static void RecordUnlink(int dir, const char* name) {
    char path[PATH_MAX];
    Absolute(dir, name, path, sizeof path);
    char line[PATH_MAX + 16];
    Append(line, snprintf(line, sizeof line, "unlink\t%s\n", path));
}

int unlink(const char* path) {
    REAL(unlink)
    const int result = real_unlink(path);
    if (result == 0) {
        RecordUnlink(AT_FDCWD, path);
    }
    return result;
}

int unlinkat(int dir, const char* path, int flags) {
    REAL(unlinkat)
    const int result = real_unlinkat(dir, path, flags);
    if (result == 0 && (flags & AT_REMOVEDIR) == 0) {
        RecordUnlink(dir, path);
    }
    return result;
}
