#include "ui/CGdiPlusBitmap.h"

#include <QImageReader>
#include <QString>

#include "formats/JpegSize.h"

namespace norvel {

namespace {

bool Fits(int width, int height, const PictureCaps& caps) {
    return width > 0 && height > 0 && width <= caps.maxSide && height <= caps.maxSide &&
           static_cast<long long>(width) * height <= caps.maxPixels;
}

}  // namespace

bool CGdiPlusBitmap::LoadFromFile(const std::filesystem::path& path, const PictureCaps& caps) {
    bitmap.reset();
    bitmap.emplace();
    // The pictures come from the vendor's server: check what the file declares before decoding it,
    // by our own reading of its markers and by the decoder's.
    const auto size = ReadJpegSize(path);
    if (!size || !Fits(size->width, size->height, caps)) {
        return false;
    }
    QImageReader reader(QString::fromStdString(path.string()), "jpeg");
    reader.setDecideFormatFromContent(false);
    const QSize declared = reader.size();
    if (!Fits(declared.width(), declared.height(), caps)) {
        return false;
    }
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
