// The notice board's picture tiles: the tile widget that reports clicks, the painting of pictures
// into tiles placed one after another, and the program's own panel shown until there are pictures.
#pragma once

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFont;
class QPainter;

namespace norvel {

// A frame over one notice picture that reports clicks, and Enter or Space while it has the focus.
// The window paints the picture under it; the tile adds only its focus frame.
class NoticeTile : public QFrame {
    Q_OBJECT
  public:
    NoticeTile(int index, QWidget* parent);
  signals:
    void Clicked(int index);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int index_;
};

// The next tile's rectangle from the sizes of the pictures loaded so far, the last being its own
// (0 × 0 for a picture that did not load).
using PlaceNextTile = std::function<QRect(const std::vector<QSize>& sizes)>;

// Places each tile in turn by `place` from the decoded pictures' sizes, moves the tile widget (if
// `tiles` has one at that index) to its rectangle and draws the picture into the rectangle the
// widget then has. A null picture (missing, or not loaded) is drawn as nothing. Returns the tiles'
// rectangles.
std::vector<QRect> PaintPictureTiles(QPainter& painter, const std::vector<QImage>& pictures,
                                     const std::vector<QWidget*>& tiles, const PlaceNextTile& place);

// What the notice area shows until the vendor's pictures are in: the product's name and the three
// steps of an installation, drawn by the program into `area` in `font` (the window's).
void PaintNoticePlaceholder(QPainter& painter, const QRect& area, const QFont& font);
// That panel for an area of `size` at (0, 0), drawn once into a picture of one device pixel per pixel:
// laying out its texts in several sizes costs more than the rest of the window's first frame, copying
// the picture next to nothing. Copied into such an area on a device of one device pixel per pixel, it
// gives the pixels the panel painted there gives (a denser device scales the copy, which is not
// exact). Draws into an image only: for any thread once the font database is loaded.
QImage DrawNoticePlaceholder(QSize size, const QFont& font);
// The texts of that panel, top to bottom.
QStringList NoticePlaceholderTexts();

}  // namespace norvel
