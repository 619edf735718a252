// How the benchmarks start the programs they measure: in this process's environment less the
// settings each run makes itself, with the start time passed along, and their output read back.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/startup_bench_probe.h"

extern char** environ;

namespace norvel::bench {

// This process's environment without the variables a measured run sets itself, and with Qt's
// offscreen platform where there is no display.
inline std::vector<std::string> InheritedEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "NORVEL_BENCH_", 13) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
            std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    }
    return env;
}

// Starts `argv[0]` with `env` and the moment of the start in NORVEL_BENCH_T0, and returns what it
// printed once it has ended; nothing when it could not be started.
inline std::optional<std::string> RunForOutput(std::vector<std::string> argv, std::vector<std::string> env) {
    int out[2];
    if (argv.empty() || pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    env.push_back("NORVEL_BENCH_T0=" + std::to_string(MonotonicNs()));
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (rc != 0) {
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// The number printed after `key` in `text`, or -1.
inline double ValueAfter(const std::string& text, const char* key) {
    const auto p = text.find(key);
    return p == std::string::npos ? -1.0 : std::strtod(text.c_str() + p + std::strlen(key), nullptr);
}

}  // namespace norvel::bench
