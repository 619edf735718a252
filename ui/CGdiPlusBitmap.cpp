#include "ui/CGdiPlusBitmap.h"

#include <QImageReader>
#include <QString>

#include "formats/JpegSize.h"

namespace norvel {

bool CGdiPlusBitmap::LoadFromFile(const std::filesystem::path& path) {
    bitmap.reset();
    bitmap.emplace();
    // The pictures come from the vendor's server: check what the file declares before decoding it.
    const auto size = ReadJpegSize(path);
    if (!size || size->width > kMaxSide || size->height > kMaxSide) {
        return false;
    }
    QImageReader reader(QString::fromStdString(path.string()), "jpeg");
    reader.setDecideFormatFromContent(false);
    QImage image;
    if (!reader.read(&image)) {
        return false;
    }
    *bitmap = std::move(image);
    return true;
}

bool DrawPictureInRect(QPainter& painter, const QImage* bitmap, const QRectF& rect) {
    if (bitmap == nullptr || bitmap->isNull()) {
        return false;
    }
    painter.drawImage(rect, *bitmap);
    return true;
}

bool DrawPictureInRect(QPainter& painter, const CGdiPlusBitmap* holder, const QRectF& rect) {
    return DrawPictureInRect(painter, holder != nullptr ? holder->Bitmap() : nullptr, rect);
}

}  // namespace norvel
