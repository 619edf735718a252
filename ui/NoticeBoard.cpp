/*
 * Connects the notice board's data to the window: pictures from the store are painted and their
 * tile widgets moved to match, texts and addresses go into the link labels, and a drawn panel can
 * stand in for the pictures. Tile layout feeds back on itself, since each picture's size has to be
 * known before its tile can be placed. The rest opens web links and shows modal boxes. No state is
 * kept between calls, so each tile paint reads and decodes the picture files again.
 */
#include "ui/NoticeBoard.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>
#include <QWidget>

#include <algorithm>

#include "online/Download.h"
#include "ui/CGdiPlusBitmap.h"
#include "ui/CHyperLink.h"

namespace norvel {

std::array<QRect, kNoticeTiles> PaintNoticeTiles(QPainter& painter, const std::filesystem::path& appFolder,
                                                 const std::array<QWidget*, kNoticeTiles>& tiles) {
    CGdiPlusBitmap picture;
    std::array<TileSize, kNoticeTiles> sizes{};
    std::array<TileRect, kNoticeTiles> layout{};
    std::array<QRect, kNoticeTiles> placed{};
    for (int n = 1; n <= kNoticeTiles; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        // The result needs no check: a failed load leaves the holder empty, so width and height
        // read 0 and nothing is drawn. Pictures are numbered from 1, the arrays from 0.
        picture.LoadFromFile(TilePicture(appFolder, n));
        sizes[i] = TileSize{picture.Width(), picture.Height()};
        // Each tile's place depends only on the tiles before it, which are known by now.
        layout = NoticeTileLayout(sizes);
        const TileRect& r = layout[i];
        QRect rect(r.x, r.y, r.width, r.height);
        if (QWidget* tile = tiles[i]) {
            tile->setGeometry(rect);
            // Read back because a widget's minimum and maximum size can alter what setGeometry was
            // given. The picture then covers exactly the area that takes the clicks.
            rect = tile->geometry();
        }
        placed[i] = rect;
        DrawPictureInRect(painter, &picture, QRectF(rect));
    }
    return placed;
}

// The order matters to the painter: 0 is the title, 1 the line below it, 2 to 4 the steps. A sixth
// text would take part in choosing the step size but would not be drawn.
QStringList NoticePlaceholderTexts() {
    return {QStringLiteral("Norvel Setup"), QStringLiteral("Norvel 트립 컴퓨터를 메모리 카드에 설치합니다"),
            QStringLiteral("메모리 카드 위치를 선택"),
            QStringLiteral("트립 종류, 차량 종류, 네비게이션 선택"), QStringLiteral("설치")};
}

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
    // The smaller of a height share and a width share, so neither a flat nor a narrow area is
    // overrun: 700 × 200 gives min(26, 58) = 26 pixels. The lower limit keeps tiny areas from
    // yielding 0, which QFont does not accept.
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
    // Three boxes and four gaps fill the width, the outer gaps being the margins. For 700 the gap
    // is 42 and a box 177 wide, so the boxes start at 42, 261 and 480.
    const int boxWidth = (w - 4 * gap) / 3;
    const int boxTop = area.top() + h * 48 / 100;
    const int boxHeight = h * 40 / 100;
    const int d = boxHeight * 30 / 100;
    // The room for a step's text, measured at the origin and moved into each box later: 6 pixels
    // are left free on either side, and the height is what remains below the number circle. A box
    // 80 high has a circle of 24 and 80 - 24 - 12 = 44 for the text.
    const QRect firstText(0, 0, boxWidth - 12, boxHeight - d - boxHeight * 16 / 100);
    // One size for the three step texts, the largest with which each fits its box.
    QFont stepFont = font;
    for (int pixels = std::max(7, h * 5 / 100); pixels > 7; --pixels) {
        stepFont.setPixelSize(pixels);
        const QFontMetrics metrics(stepFont);
        const bool fits = std::all_of(texts.begin() + 2, texts.end(), [&](const QString& t) {
            const QRect need = metrics.boundingRect(firstText, Qt::AlignCenter | Qt::TextWordWrap, t);
            // Wrapping breaks only between words, so one long word can still exceed the width;
            // both dimensions are tested.
            return need.width() <= firstText.width() && need.height() <= firstText.height();
        });
        if (fits) {
            break;
        }
    }
    QFont numberFont = font;
    numberFont.setPixelSize(std::max(7, d * 55 / 100));
    numberFont.setBold(true);
    for (int i = 0; i < 3; ++i) {
        const QRect box(area.left() + gap + i * (boxWidth + gap), boxTop, boxWidth, boxHeight);
        painter.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 0x90), 1));
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x28));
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
        const QRect textRect = firstText.translated(box.left() + 6, circle.bottom() + boxHeight * 6 / 100);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, texts[2 + i]);
        if (i < 2) {
            const int y = box.center().y();
            const int x0 = box.right() + gap / 4;
            const int x1 = box.right() + gap * 3 / 4;
            painter.setPen(QPen(QColor(0xF2, 0xA9, 0x00), 2));
            painter.drawLine(x0, y, x1, y);
            painter.drawLine(x1, y, x1 - gap / 5, y - gap / 5);
            painter.drawLine(x1, y, x1 - gap / 5, y + gap / 5);
        }
    }
    painter.restore();
}

void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line) {
    // Text and size are set before show(), so a label appears in its final place. Nothing is
    // hidden here: a label without a visible text keeps the visibility it had, though its target
    // is still updated.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        CHyperLink* label = labels[i];
        const NoticeLabel& notice = board.labels[i];
        if (label == nullptr) {
            continue;
        }
        if (notice.visible) {
            label->setText(QString::fromStdString(notice.text));
            label->FitToText();
        }
        // An empty address leaves the label's current target as it is.
        if (!notice.url.empty()) {
            label->SetLinkTarget(QString::fromStdString(notice.url));
        }
        if (notice.visible) {
            label->show();
        }
    }
    if (line != nullptr && board.lineShown) {
        line->show();
    }
}

bool OpenNoticeLink(const std::string& link) {
    if (!IsHttpUrl(link)) {
        return false;
    }
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && QDesktopServices::openUrl(url);
}

void ShowOnlineMessage(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kOnlineCaption), QString::fromStdString(text),
                    QMessageBox::Ok, parent);
    box.exec();
}

bool AskOnlineQuestion(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kOnlineCaption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Closing the box without a choice counts as No, because Qt makes the only button with the No
    // role the escape button.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace norvel
