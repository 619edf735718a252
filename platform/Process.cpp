#include "platform/Process.h"

#include <spawn.h>

#include <csignal>
#include <string>

extern char** environ;

namespace norvel {

bool StartProgram(const std::filesystem::path& path) {
    if (path.empty()) {
        return false;
    }
    std::string file = path.string();
    char* argv[] = {file.data(), nullptr};
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return false;
    }
    // Its own session, so that the end of this program (which follows every start) does not take
    // the new program along; default signal handling and an empty mask, whatever this one set.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int error = posix_spawn(&child, file.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return error == 0;
}

}  // namespace norvel
