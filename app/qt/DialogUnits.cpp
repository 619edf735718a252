/*
 * Measures the dialog font, turns dialog units into pixels and finds the scale at which a layout
 * fits the screen. A DialogFontPreparation has a worker fill Qt's font list; DialogFontUnits()
 * waits for that, measures once and wakes the threads blocked in AwaitDialogFontUnits(). The
 * future and the measured units are shared under one mutex, which is released before the future is
 * waited for.
 */
#include "app/qt/DialogUnits.h"

#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#ifdef NORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace norvel {

QFont DialogFont() {
    // NanumGothic is a Korean Gothic face like the original's Gulim, with Latin glyphs of its own.
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

FontUnits MeasureFontUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // 26 is half the number of letters, so the quotient is the width of a letter pair; adding one
    // before halving rounds: an advance of 494 gives 19, then 20 / 2 = 10.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

namespace {

std::mutex preparedMutex;
std::condition_variable unitsMeasured;
std::shared_future<void> preparedFonts;  // Qt's font list, being filled by a worker
std::optional<FontUnits> measuredUnits;

}  // namespace

void LoadFontConfiguration(SerialWorker& worker) {
#ifdef NORVEL_HAVE_FONTCONFIG
    // Qt's font database finds the configuration loaded and goes on from there.
    worker.Post([] { FcInit(); });
#else
    static_cast<void>(worker);
#endif
}

DialogFontPreparation::DialogFontPreparation(SerialWorker& worker) {
    std::shared_future<void> fonts = worker.Post([] { QFontDatabase::families(); }).share();
    const std::lock_guard lock(preparedMutex);
    preparedFonts = std::move(fonts);
}

DialogFontPreparation::~DialogFontPreparation() {
    std::shared_future<void> fonts;
    {
        const std::lock_guard lock(preparedMutex);
        // Leaves an invalid future behind, so a later DialogFontUnits() finds nothing to wait for.
        fonts = std::exchange(preparedFonts, {});
    }
    if (fonts.valid()) {
        fonts.wait();
    }
}

FontUnits DialogFontUnits() {
    static const FontUnits units = [] {
        std::shared_future<void> fonts;
        {
            const std::lock_guard lock(preparedMutex);
            fonts = preparedFonts;
        }
        if (fonts.valid()) {
            AwaitOnThisProcessor(fonts);
        }
        const FontUnits measured = MeasureFontUnits(DialogFont());
        {
            // Stored under the mutex so that a thread between its check and its sleep in
            // AwaitDialogFontUnits() cannot miss the notification.
            const std::lock_guard lock(preparedMutex);
            measuredUnits = measured;
        }
        unitsMeasured.notify_all();
        return measured;
    }();
    return units;
}

// Returns only after some thread has called DialogFontUnits(), so the thread meant to measure must
// not call this first.
FontUnits AwaitDialogFontUnits() {
    std::unique_lock lock(preparedMutex);
    unitsMeasured.wait(lock, [] { return measuredUnits.has_value(); });
    return *measuredUnits;
}

double FitScale(FontUnits units, QSize templateSize, QSize available) {
    const QSize room = available - kWindowFrameAllowance;
    const auto fits = [&](double scale) {
        const DialogUnits du(units, scale);
        return du.X(templateSize.width()) <= room.width() && du.Y(templateSize.height()) <= room.height();
    };
    // An empty area means that no screen was found; the layout then keeps its full size.
    if (available.isEmpty() || fits(1.0)) {
        return 1.0;
    }
    const DialogUnits du(units);
    // The tighter direction decides: 800 x 400 pixels in a room of 640 x 452 give min(0.8, 1.13) =
    // 0.8.
    double scale = std::min(static_cast<double>(room.width()) / du.X(templateSize.width()),
                            static_cast<double>(room.height()) / du.Y(templateSize.height()));
    constexpr double kSmallest = 0.4;
    // Lengths round to whole pixels: step down until the rounded layout fits too.
    while (!fits(scale) && scale > kSmallest) {
        scale -= 0.005;
    }
    // The last step may land just below the limit, and a tiny screen may need less than it; both
    // get the limit.
    return std::max(scale, kSmallest);
}

QSize ScreenAreaUnderPointer() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry().size() : QSize();
}

QFont ScaledFont(QFont font, double scale) {
    if (scale != 1.0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

DialogUnits::DialogUnits(const QFont& font, double scale) : DialogUnits(MeasureFontUnits(font), scale) {}

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const {
    widget->setGeometry(Rect(x, y, w, h));
}

}  // namespace norvel
