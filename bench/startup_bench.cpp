// Time from process start to the main window on screen, for norvel-setup with its default
// settings against the smallest Qt Widgets program that shows one empty dialog, in one run,
// alternating the two; then norvel-setup's peak memory after a second at rest.
//
//   startup_bench [--runs N]
//
// Runs on the display it is given; without $DISPLAY or $WAYLAND_DISPLAY it uses Qt's offscreen
// platform. Targets: ratio at most 1.3, peak memory under 60 MB.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/startup_bench_probe.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct RunResult {
    double shownMs = -1;
    long peakKb = 0;
};

RunResult RunOnce(const std::string& program, const std::string& runtimeDir, bool memory) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "NORVEL_BENCH_", 13) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    if (memory) {
        env.emplace_back("NORVEL_BENCH_MEMORY=1");
    }
    int out[2];
    if (pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string t0 = "NORVEL_BENCH_T0=" + std::to_string(norvel::bench::MonotonicNs());
    env.push_back(t0);
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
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
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    if (const auto p = text.find("shown_ms "); p != std::string::npos) {
        r.shownMs = std::strtod(text.c_str() + p + 9, nullptr);
    }
    if (const auto p = text.find("peak_kb "); p != std::string::npos) {
        r.peakKb = std::strtol(text.c_str() + p + 8, nullptr, 10);
    }
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    int runs = 11;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: startup_bench [--runs N]\n");
            return 2;
        }
    }
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string window = (here / "startup_bench_window").string();
    const std::string dialog = (here / "startup_bench_dialog").string();
    char pattern[] = "/tmp/norvel-bench-XXXXXX";
    const char* runtimeDir = mkdtemp(pattern);
    if (runtimeDir == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }

    // One warm-up of each, so that both start from the same file cache.
    RunOnce(dialog, runtimeDir, false);
    RunOnce(window, runtimeDir, false);
    std::vector<double> windowMs;
    std::vector<double> dialogMs;
    for (int i = 0; i < runs; ++i) {
        const RunResult d = RunOnce(dialog, runtimeDir, false);
        const RunResult w = RunOnce(window, runtimeDir, false);
        if (d.shownMs < 0 || w.shownMs < 0) {
            std::fprintf(stderr, "a program did not report its window\n");
            return 1;
        }
        dialogMs.push_back(d.shownMs);
        windowMs.push_back(w.shownMs);
    }
    const RunResult memory = RunOnce(window, runtimeDir, true);
    fs::remove_all(runtimeDir);

    const double ratio = Median(windowMs) / Median(dialogMs);
    std::printf("empty dialog shown after   %8.1f ms (median of %d)\n", Median(dialogMs), runs);
    std::printf("norvel-setup shown after   %8.1f ms (median of %d)\n", Median(windowMs), runs);
    std::printf("ratio                      %8.2f   (target <= 1.30)\n", ratio);
    std::printf("norvel-setup peak at rest  %8.1f MB  (target < 60 MB)\n", memory.peakKb / 1024.0);
    return 0;
}
