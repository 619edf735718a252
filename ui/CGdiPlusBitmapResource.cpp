#include "ui/CGdiPlusBitmapResource.h"

#include <QFile>

namespace norvel {

namespace {
constexpr int kInvalidParameter = 2;
}

QString PictureResourcePath(int id) {
    return QStringLiteral(":/IMAGE/%1").arg(id);
}

bool CGdiPlusBitmapResource::LoadFromResource(int id) {
    bitmap.reset();
    QFile file(PictureResourcePath(id));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The decoded picture owns its pixels, so the resource bytes need not outlive the load.
    const QByteArray bytes = file.readAll();
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes)) {
        return false;
    }
    bitmap = std::move(image);
    return true;
}

int DrawPictureInRect(QPainter& painter, const QImage* bitmap, const QRectF& rect) {
    if (bitmap == nullptr || bitmap->isNull()) {
        return kInvalidParameter;
    }
    painter.drawImage(rect, *bitmap);
    return 0;
}

}  // namespace norvel
