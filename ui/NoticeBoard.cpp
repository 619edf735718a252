#include "ui/NoticeBoard.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>
#include <QWidget>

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
        picture.LoadFromFile(TilePicture(appFolder, n));
        sizes[i] = TileSize{picture.Width(), picture.Height()};
        // Each tile's place depends only on the tiles before it, which are known by now.
        layout = NoticeTileLayout(sizes);
        const TileRect& r = layout[i];
        QRect rect(r.x, r.y, r.width, r.height);
        if (QWidget* tile = tiles[i]) {
            tile->setGeometry(rect);
            rect = tile->geometry();
        }
        placed[i] = rect;
        DrawPictureInRect(painter, &picture, QRectF(rect));
    }
    return placed;
}

void ShowNoticeBoard(const NoticeBoard& board, const std::array<CHyperLink*, kNoticeLabels>& labels,
                     QWidget* line) {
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
    return box.exec() == QMessageBox::Yes;
}

}  // namespace norvel
