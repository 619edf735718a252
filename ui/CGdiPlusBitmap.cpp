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

int DrawPictureInRect(QPainter& painter, const CGdiPlusBitmap* holder, const QRectF& rect) {
    if (holder == nullptr || !holder->HasImage()) {
        return kDrawNoImage;
    }
    painter.drawImage(rect, *holder->bitmap);
    return kDrawOk;
}

}  // namespace norvel
