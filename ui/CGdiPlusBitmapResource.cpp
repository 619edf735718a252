#include "ui/CGdiPlusBitmapResource.h"

#include <QFile>

namespace norvel {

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

}  // namespace norvel
