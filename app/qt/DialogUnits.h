// Geometry of the dialog templates: positions and sizes are given in dialog units of the dialog's
// font; one horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace norvel {

// The font that stands in for the templates' "굴림" at 12 points.
QFont DialogFont();

class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int X(int dlu) const { return (dlu * averageWidth_ + 2) / 4; }
    int Y(int dlu) const { return (dlu * charHeight_ + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    // Places `widget` at a template rectangle.
    void Place(QWidget* widget, int x, int y, int w, int h) const;
    int AverageWidth() const { return averageWidth_; }
    int CharHeight() const { return charHeight_; }

  private:
    int averageWidth_ = 0;
    int charHeight_ = 0;
};

}  // namespace norvel
