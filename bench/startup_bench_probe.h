// Shared by the two programs the start-up benchmark launches: when their window is on screen they
// print how long that took since the benchmark started them, and, asked to, their peak memory
// after a pause at rest.
#pragma once

#include <time.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace norvel::bench {

inline long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// VmHWM of this process in kB; 0 when unknown.
inline long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Prints "shown_ms <ms>" (and "peak_kb <kB>" after a second at rest when NORVEL_BENCH_MEMORY is
// set), then ends the program through `close`.
template <typename Close>
void ReportShown(Close close) {
    const char* t0 = std::getenv("NORVEL_BENCH_T0");
    const long long started = t0 ? std::atoll(t0) : MonotonicNs();
    std::printf("shown_ms %.3f\n", static_cast<double>(MonotonicNs() - started) / 1e6);
    std::fflush(stdout);
    if (std::getenv("NORVEL_BENCH_MEMORY") != nullptr) {
        QTimer::singleShot(1000, [close] {
            std::printf("peak_kb %ld\n", PeakResidentKb());
            std::fflush(stdout);
            close();
        });
        return;
    }
    QTimer::singleShot(0, close);
}

}  // namespace norvel::bench
