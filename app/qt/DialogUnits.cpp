#include "app/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace norvel {

QFont DialogFont() {
    // NanumGothic is a Korean Gothic face like the original's Gulim, with Latin glyphs of its own.
    QFont font(QStringLiteral("NanumGothic"));
    font.setPointSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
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
