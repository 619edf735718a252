// Preloaded into norvel-cli by the flush test: records each successful fsync, fdatasync and syncfs
// with the device and inode of the file it flushed, in the file named by $NORVEL_FLUSH_LOG. The inode
// survives the rename of a temporary copy, so the test can tell which card file was flushed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static void Record(const char* call, int fd) {
    const char* logPath = getenv("NORVEL_FLUSH_LOG");
    struct stat st;
    if (logPath == NULL || fstat(fd, &st) != 0) {
        return;
    }
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log >= 0) {
        dprintf(log, "%s %llu %llu\n", call, (unsigned long long)st.st_dev, (unsigned long long)st.st_ino);
        close(log);
    }
}

#define FORWARD(name)                           \
    int name(int fd) {                          \
        static int (*real)(int);                \
        if (real == NULL) {                     \
            union {                             \
                void* symbol;                   \
                int (*function)(int);           \
            } next = {dlsym(RTLD_NEXT, #name)}; \
            real = next.function;               \
        }                                       \
        const int result = real(fd);            \
        if (result == 0) {                      \
            Record(#name, fd);                  \
        }                                       \
        return result;                          \
    }

FORWARD(fsync)
FORWARD(fdatasync)
FORWARD(syncfs)
