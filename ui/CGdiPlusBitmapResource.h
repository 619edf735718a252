// The picture holder of the program's own pictures, compiled in as Qt resources.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "ui/CGdiPlusBitmap.h"

namespace norvel {

// Pictures compiled into the program as Qt resources under ":/IMAGE/<id>", the id being the
// picture's number.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
  public:
    // True when a resource with that id exists and decodes.
    bool LoadFromResource(int id);
};

QString PictureResourcePath(int id);

}  // namespace norvel
