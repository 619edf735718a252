/*
 * Provides the clickable tile widget, the painting of decoded pictures beneath such tiles, and the
 * panel drawn in their place. A tile only reports its index through Clicked; what a click does is
 * up to the receiver. PaintPictureTiles gets positions from a callback and keeps widget and
 * picture on the same rectangle. The panel is laid out in shares of its area, either straight onto
 * a given painter or, through DrawNoticePlaceholder, into an image that can be kept and copied.
 */
#include "ui/NoticeTile.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/CGdiPlusBitmap.h"
#include "ui/CHyperLink.h"
#include "ui/ProgramCaption.h"

namespace norvel {

// The index counts from 0 and is what Clicked carries; the spoken name counts from 1, so index 0
// is announced as "공지 1". No focus policy is set here, so Tab reaches the tile only once its owner
// sets one.
NoticeTile::NoticeTile(int index, QWidget* parent) : QFrame(parent), index_(index) {
    // The window paints the notice picture under the tile: the frame itself draws nothing.
    setFrameShape(QFrame::NoFrame);
    // A filled background would cover the picture that the window painted beneath the tile.
    setAutoFillBackground(false);
    // The picture says nothing to a screen reader: the tile is named by its place on the board.
    setAccessibleName(QStringLiteral("공지 %1").arg(index + 1));
}

void NoticeTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit Clicked(index_);
    }
    QFrame::mouseReleaseEvent(event);
}

void NoticeTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit Clicked(index_);
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void NoticeTile::paintEvent(QPaintEvent* event) {
    // The focus frame comes after the base class's painting so that it lies on top.
    QFrame::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        DrawFocusFrame(painter, rect(), palette());
    }
}

// `sizes` grows by one entry before each call of `place`, which therefore sees i + 1 sizes and
// answers for the last. `tiles` may be shorter than `pictures` or hold nulls; such pictures are
// drawn at the computed rectangle. `place` must hold a function whenever there are pictures, as
// calling an empty std::function throws.
std::vector<QRect> PaintPictureTiles(QPainter& painter, const std::vector<QImage>& pictures,
                                     const std::vector<QWidget*>& tiles, const PlaceNextTile& place) {
    std::vector<QSize> sizes;
    std::vector<QRect> placed;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QImage& picture = pictures[i];
        sizes.push_back(picture.isNull() ? QSize(0, 0) : picture.size());
        // Each tile's place depends only on the tiles before it, which are known by now.
        QRect rect = place(sizes);
        if (QWidget* tile = i < tiles.size() ? tiles[i] : nullptr) {
            tile->setGeometry(rect);
            // The widget's size limits may have changed the rectangle, so picture and returned
            // value follow what the widget really has.
            rect = tile->geometry();
        }
        placed.push_back(rect);
        DrawPictureInRect(painter, &picture, QRectF(rect));
    }
    return placed;
}

// Callers rely on the positions: title, subtitle, then exactly three steps. PaintNoticePlaceholder
// measures everything from index 2 on but draws only three of them.
QStringList NoticePlaceholderTexts() {
    return {kProgramCaption, QStringLiteral("Norvel 트립 컴퓨터를 메모리 카드에 설치합니다"),
            QStringLiteral("메모리 카드 위치를 선택"),
            QStringLiteral("트립 종류, 차량 종류, 네비게이션 선택"), QStringLiteral("설치")};
}

namespace {

// One size for the step texts, the largest from `largest` pixels down with which each fits `room`.
QFont StepFont(const QFont& font, const QStringList& steps, const QRect& room, int largest) {
    QFont stepFont = font;
    // Tries sizes downward and stops at the first that suits all the texts, so the boxes share one
    // size. The smallest size tried is 8.
    for (int pixels = largest; pixels > 7; --pixels) {
        stepFont.setPixelSize(pixels);
        const QFontMetrics metrics(stepFont);
        const bool fits = std::all_of(steps.begin(), steps.end(), [&](const QString& t) {
            const QRect need = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, t);
            return need.width() <= room.width() && need.height() <= room.height();
        });
        if (fits) {
            break;
        }
    }
    return stepFont;
}

// The arrow from a step's box to the next one, across the `gap` between them.
void DrawArrow(QPainter& painter, const QRect& box, int gap) {
    // The line covers the middle half of the gap. With a box ending at x 187 and a gap of 36 it
    // runs from 196 to 214, and the two strokes of the head go back 7 pixels.
    const int y = box.center().y();
    const int x0 = box.right() + gap / 4;
    const int x1 = box.right() + gap * 3 / 4;
    painter.setPen(QPen(QColor(0xF2, 0xA9, 0x00), 2));
    painter.drawLine(x0, y, x1, y);
    painter.drawLine(x1, y, x1 - gap / 5, y - gap / 5);
    painter.drawLine(x1, y, x1 - gap / 5, y + gap / 5);
}

}  // namespace

void PaintNoticePlaceholder(QPainter& painter, const QRect& area, const QFont& font) {
    if (area.isEmpty()) {
        return;
    }
    const QStringList texts = NoticePlaceholderTexts();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, QColor(0x1F, 0x3A, 0x5F));
    sky.setColorAt(1.0, QColor(0x3C, 0x6E, 0x9E));
    painter.fillRect(area, sky);

    // The product's name and what the program does, in the upper part.
    const int h = area.height();
    const int w = area.width();
    QFont title = font;
    title.setPixelSize(std::max(8, std::min(h * 13 / 100, w / 12)));
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    const QRect band(area.left(), area.top() + h * 8 / 100, w, h * 20 / 100);
    painter.drawText(band, Qt::AlignCenter, texts[0]);
    QFont small = font;
    small.setPixelSize(std::max(7, std::min(h * 55 / 1000, w / 28)));
    painter.setFont(small);
    painter.setPen(QColor(0xDD, 0xE6, 0xF0));
    painter.drawText(QRect(area.left(), band.bottom(), w, h * 12 / 100), Qt::AlignCenter, texts[1]);

    // Three numbered steps side by side, joined by arrows.
    const int gap = w * 6 / 100;
    // Whole-number division drops fractions, so a few pixels may be left over at the right. For a
    // width of 600 the gap is 36 and a box 152 wide, with the boxes at 36, 224 and 412.
    const int boxWidth = (w - 4 * gap) / 3;
    const int boxTop = area.top() + h * 48 / 100;
    const int boxHeight = h * 40 / 100;
    const int d = boxHeight * 30 / 100;
    const QRect firstText(0, 0, boxWidth - 12, boxHeight - d - boxHeight * 16 / 100);
    const QFont stepFont = StepFont(font, texts.mid(2), firstText, std::max(7, h * 5 / 100));
    QFont numberFont = font;
    numberFont.setPixelSize(std::max(7, d * 55 / 100));
    numberFont.setBold(true);
    for (int i = 0; i < 3; ++i) {
        const QRect box(area.left() + gap + i * (boxWidth + gap), boxTop, boxWidth, boxHeight);
        painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0x90), 1));
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x28));
        // Shifting by half a pixel puts the 1-pixel border on pixel centres; on whole coordinates
        // antialiasing would smear it over two rows.
        painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QRect circle(box.center().x() - d / 2, box.top() + boxHeight * 8 / 100, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF2, 0xA9, 0x00));
        painter.drawEllipse(circle);
        painter.setFont(numberFont);
        painter.setPen(QColor(0x1F, 0x3A, 0x5F));
        painter.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
        painter.setFont(stepFont);
        painter.setPen(Qt::white);
        // In a box 120 high starting at 144, the circle spans 153 to 188, the text starts at 195
        // and its 65 pixels end at 260, just inside the box's end at 264.
        const QRect textRect = firstText.translated(box.left() + 6, circle.bottom() + boxHeight * 6 / 100);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, texts[2 + i]);
        if (i < 2) {
            DrawArrow(painter, box, gap);
        }
    }
    painter.restore();
}

QImage DrawNoticePlaceholder(QSize size, const QFont& font) {
    QImage picture(size, QImage::Format_RGB32);
    // An empty size or a failed allocation gives a null image, which cannot be painted on; the
    // caller gets an empty picture.
    if (picture.isNull()) {
        return {};
    }
    QPainter painter(&picture);
    // QImage does not initialise its pixels. The panel's gradient is opaque and covers the whole
    // area, so no separate fill is needed.
    PaintNoticePlaceholder(painter, QRect(QPoint(0, 0), size), font);
    return picture;
}

}  // namespace norvel
