// Picture holders: a JPEG picture loaded from a file (the notice board's tiles, loaded through one
// holder on every paint) or from the program's resources (the manual's pictures), kept until the
// next load or the holder's end. Every load empties the holder first, so a failed load leaves it
// empty, and drawing an empty holder draws nothing.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <filesystem>
#include <optional>

namespace norvel {

// Pictures whose header declares more pixels than this, on a side or in all, are not decoded.
struct PictureCaps {
    int maxSide = 8192;
    long long maxPixels = 8192LL * 8192;
};

class CGdiPlusBitmap {
  public:
    virtual ~CGdiPlusBitmap() = default;

    // Empties the holder, then decodes the file, which must be a JPEG. False when it is missing,
    // not a JPEG, over the caps or does not decode; the holder then has no image.
    bool LoadFromFile(const std::filesystem::path& path, const PictureCaps& caps = {});

    // The loaded picture, or none.
    const QImage* Bitmap() const { return HasImage() ? &*bitmap : nullptr; }
    bool HasImage() const { return bitmap.has_value() && !bitmap->isNull(); }
    // 0 without an image.
    int Width() const { return HasImage() ? bitmap->width() : 0; }
    int Height() const { return HasImage() ? bitmap->height() : 0; }

    std::optional<QImage> bitmap;
};

// Draws the whole picture stretched into the rectangle. False, and nothing drawn, without a picture.
bool DrawPictureInRect(QPainter& painter, const QImage* bitmap, const QRectF& rect);
bool DrawPictureInRect(QPainter& painter, const CGdiPlusBitmap* holder, const QRectF& rect);

}  // namespace norvel
