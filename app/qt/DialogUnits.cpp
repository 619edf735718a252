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
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (letters / 26 + 1) / 2), std::max(1, metrics.height())};
}

namespace {

std::mutex preparedMutex;
std::condition_variable unitsMeasured;
std::shared_future<void> preparedConfiguration;  // the configuration being read beside the start
std::optional<FontUnits> measuredUnits;

}  // namespace

std::shared_future<void> LoadFontConfiguration() {
#ifdef NORVEL_HAVE_FONTCONFIG
    // Qt's font database finds the configuration loaded and goes on from there.
    return std::async(std::launch::async, [] { FcInit(); }).share();
#else
    return {};
#endif
}

DialogFontPreparation::DialogFontPreparation(std::shared_future<void> configuration) {
    if (configuration.valid()) {
        // Qt's list of the fonts, which the first font the window asks for fills, is filled here beside
        // the window's construction as soon as the configuration is read: it is one list for every
        // thread, and its functions may be called from any.
        configuration = std::async(std::launch::async, [read = std::move(configuration)] {
                            read.wait();
                            QFontDatabase::families();
                        }).share();
    }
    const std::lock_guard lock(preparedMutex);
    preparedConfiguration = std::move(configuration);
}

DialogFontPreparation::~DialogFontPreparation() {
    std::shared_future<void> configuration;
    {
        const std::lock_guard lock(preparedMutex);
        configuration = std::exchange(preparedConfiguration, {});
    }
    if (configuration.valid()) {
        configuration.wait();
    }
}

FontUnits DialogFontUnits() {
    static const FontUnits units = [] {
        std::shared_future<void> configuration;
        {
            const std::lock_guard lock(preparedMutex);
            configuration = preparedConfiguration;
        }
        if (configuration.valid()) {
            configuration.wait();
        }
        const FontUnits measured = MeasureFontUnits(DialogFont());
        {
            const std::lock_guard lock(preparedMutex);
            measuredUnits = measured;
        }
        unitsMeasured.notify_all();
        return measured;
    }();
    return units;
}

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
    if (available.isEmpty() || fits(1.0)) {
        return 1.0;
    }
    const DialogUnits du(units);
    double scale = std::min(static_cast<double>(room.width()) / du.X(templateSize.width()),
                            static_cast<double>(room.height()) / du.Y(templateSize.height()));
    constexpr double kSmallest = 0.4;
    // Lengths round to whole pixels: step down until the rounded layout fits too.
    while (!fits(scale) && scale > kSmallest) {
        scale -= 0.005;
    }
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
