// Shared by the two programs the start-up benchmark launches: they print how long it took since the
// benchmark started them until their window was first on screen (exposed) and until the first frame
// that drew text was complete, and, asked to, their peak memory after a pause at rest.
#pragma once

#include <time.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

// Under valgrind's callgrind the counters are written out at the two moments the benchmark times,
// so that a profile splits into start to first expose, first expose to text drawn, and the rest.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NORVEL_BENCH_PROFILE_MARK(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define NORVEL_BENCH_PROFILE_MARK(name) static_cast<void>(0)
#endif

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

inline double MsSinceStart() {
    const char* t0 = std::getenv("NORVEL_BENCH_T0");
    const long long started = t0 ? std::atoll(t0) : MonotonicNs();
    return static_cast<double>(MonotonicNs() - started) / 1e6;
}

// Watches every event of the application from its start and prints "text_ms <ms>" as soon as the
// first frame in which a widget that shows text (a label, a button, a combo box's choice, a group
// box's title) painted has been drawn and handed to the screen. A window's frame is drawn while its
// platform window handles an expose or an update request; the probe hands that event on itself, to
// see it end. A program's font is loaded at the latest when that frame draws its first glyph.
class TextFrameProbe : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (drawn_) {
            return false;
        }
        if (event->type() == QEvent::Paint && ShowsText(watched)) {
            textPainted_ = true;
            return false;
        }
        if (!watched->isWindowType() ||
            (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest)) {
            return false;
        }
        watched->event(event);  // what the application would do next, with no other filter left
        if (textPainted_) {
            std::printf("text_ms %.3f\n", MsSinceStart());
            std::fflush(stdout);
            NORVEL_BENCH_PROFILE_MARK("text drawn");
            drawn_ = true;
            if (then_) {
                std::exchange(then_, nullptr)();
            }
        }
        return true;
    }

    // Runs `then` once the text frame has been reported (at once when it has).
    void AfterText(std::function<void()> then) {
        if (drawn_) {
            then();
        } else {
            then_ = std::move(then);
        }
    }

  private:
    // Labels and buttons name their text "text", combo boxes "currentText", group boxes "title".
    static bool ShowsText(const QObject* object) {
        if (!object->isWidgetType()) {
            return false;
        }
        for (const char* name : {"text", "currentText", "title"}) {
            const QVariant value = object->property(name);
            if (value.isValid() && !value.toString().isEmpty()) {
                return true;
            }
        }
        return false;
    }

    bool textPainted_ = false;
    bool drawn_ = false;
    std::function<void()> then_;
};

// The one probe of the program, to be installed as the application's event filter.
inline TextFrameProbe& TextProbe() {
    static TextFrameProbe* const probe = new TextFrameProbe;  // lives as long as the program
    return *probe;
}

// Prints "shown_ms <ms>" (and "peak_kb <kB>" after a second at rest when NORVEL_BENCH_MEMORY is
// set), then ends the program through `close` once the first text frame has been reported too.
template <typename Close>
void ReportShown(Close close) {
    std::printf("shown_ms %.3f\n", MsSinceStart());
    std::fflush(stdout);
    NORVEL_BENCH_PROFILE_MARK("first expose");
    if (std::getenv("NORVEL_BENCH_MEMORY") != nullptr) {
        QTimer::singleShot(1000, [close] {
            std::printf("peak_kb %ld\n", PeakResidentKb());
            std::fflush(stdout);
            TextProbe().AfterText(close);
        });
        return;
    }
    QTimer::singleShot(0, [close] { TextProbe().AfterText(close); });
}

}  // namespace norvel::bench
