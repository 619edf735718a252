#include "app/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace norvel {

QFont DialogFont() {
    // NanumGothic is a Korean Gothic face like the original's Gulim, with Latin glyphs of its own.
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

double FitScale(const QFont& font, QSize templateSize, QSize available) {
    const QSize room = available - kWindowFrameAllowance;
    const auto fits = [&](double scale) {
        const DialogUnits du(font, scale);
        return du.X(templateSize.width()) <= room.width() && du.Y(templateSize.height()) <= room.height();
    };
    if (available.isEmpty() || fits(1.0)) {
        return 1.0;
    }
    const DialogUnits du(font);
    double scale = std::min(static_cast<double>(room.width()) / du.X(templateSize.width()),
                            static_cast<double>(room.height()) / du.Y(templateSize.height()));
    constexpr double kSmallest = 0.4;
    // Lengths round to whole pixels: step down until the rounded layout fits too.
    while (!fits(scale) && scale > kSmallest) {
        scale -= 0.005;
    }
    return std::max(scale, kSmallest);
}

QFont ScaledFont(QFont font, double scale) {
    if (scale != 1.0) {
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    return font;
}

DialogUnits::DialogUnits(const QFont& font, double scale) : scale_(scale) {
    const QFontMetrics metrics(font);
    // The average width the dialog manager uses: the advance of the 52 Latin letters, halved
    // per letter pair and rounded.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    averageWidth_ = std::max(1, (letters / 26 + 1) / 2);
    charHeight_ = std::max(1, metrics.height());
}

void DialogUnits::Place(QWidget* widget, int x, int y, int w, int h) const {
    widget->setGeometry(Rect(x, y, w, h));
}

}  // namespace norvel
