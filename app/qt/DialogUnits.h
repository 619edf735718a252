// Geometry of the dialog templates: positions and sizes are given in dialog units of the dialog's
// font; one horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <cmath>

class QWidget;

namespace norvel {

// The font that stands in for the templates' "굴림" at 12 points.
QFont DialogFont();

// Room a window manager's frame and title bar take around a window's client area.
inline constexpr QSize kWindowFrameAllowance{16, 48};

// The factor by which a template of `templateSize` dialog units in `font` must shrink so that it,
// with its window frame, fits `available` (a screen's area without its panels); 1 when it fits.
// The window then lays out with DialogUnits(font, factor) and draws its texts in the font scaled by
// the same factor: the whole layout shrinks, proportions kept, every text still in its control.
double FitScale(const QFont& font, QSize templateSize, QSize available);

// `font` with its size multiplied by `scale`.
QFont ScaledFont(QFont font, double scale);

class DialogUnits {
  public:
    // `scale` shrinks every length alike (FitScale); the units stay those of `font`.
    explicit DialogUnits(const QFont& font, double scale = 1.0);
    int X(int dlu) const { return static_cast<int>(std::lround(dlu * averageWidth_ * scale_ / 4.0)); }
    int Y(int dlu) const { return static_cast<int>(std::lround(dlu * charHeight_ * scale_ / 8.0)); }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    // Places `widget` at a template rectangle.
    void Place(QWidget* widget, int x, int y, int w, int h) const;
    int AverageWidth() const { return averageWidth_; }
    int CharHeight() const { return charHeight_; }

  private:
    int averageWidth_ = 0;
    int charHeight_ = 0;
    double scale_ = 1.0;
};

}  // namespace norvel
