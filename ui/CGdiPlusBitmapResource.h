// Picture holders: a JPEG picture loaded from a file or from the program's resources, held until it
// is replaced or the holder is destroyed. Every load empties the holder first, so a failed load
// leaves it empty, and drawing an empty holder draws nothing.
#pragma once

#include <optional>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace norvel {

class CGdiPlusBitmap {
  public:
    CGdiPlusBitmap() = default;
    CGdiPlusBitmap(const CGdiPlusBitmap&) = delete;
    CGdiPlusBitmap& operator=(const CGdiPlusBitmap&) = delete;
    virtual ~CGdiPlusBitmap() = default;

    // True when the file held a picture that decoded.
    bool LoadFromFile(const QString& path);

    // The loaded picture, or none.
    const QImage* Bitmap() const { return bitmap ? &*bitmap : nullptr; }
    // Size of the loaded picture; 0 × 0 when the holder is empty.
    int Width() const { return bitmap ? bitmap->width() : 0; }
    int Height() const { return bitmap ? bitmap->height() : 0; }

  protected:
    std::optional<QImage> bitmap;
};

// Pictures compiled into the program as Qt resources under ":/IMAGE/<id>", the id being the
// picture's number.
class CGdiPlusBitmapResource : public CGdiPlusBitmap {
  public:
    // True when a resource with that id exists and decodes.
    bool LoadFromResource(int id);
};

QString PictureResourcePath(int id);

// Draws the whole picture stretched into `rect`. Returns 0 when drawn, non-zero (and draws nothing)
// for a missing picture.
int DrawPictureInRect(QPainter& painter, const QImage* bitmap, const QRectF& rect);

}  // namespace norvel
