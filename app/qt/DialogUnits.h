// Geometry of the dialog templates: positions and sizes are given in dialog units of the dialog's
// font; one horizontal unit is a quarter of the font's average character width, one vertical unit
// an eighth of its character height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <cmath>
#include <future>

#include "platform/SerialWorker.h"

class QWidget;

namespace norvel {

// The font that stands in for the templates' "굴림" at 12 points.
QFont DialogFont();

// The two lengths of a font that dialog units are made of.
struct FontUnits {
    // The average width the dialog manager uses: the advance of the 52 Latin letters, halved per
    // letter pair and rounded.
    int averageWidth = 1;
    int charHeight = 1;
};
FontUnits MeasureFontUnits(const QFont& font);

// Loading the first font of a process costs more than the rest of the window's start: the system's
// font configuration is read, the font list built and the font file opened. The window's start has
// that done by a worker beside it instead of before its first frame.
// LoadFontConfiguration() hands the reading of the configuration to `worker`; it may be called before
// the application object exists.
void LoadFontConfiguration(SerialWorker& worker);
// Made once the QGuiApplication exists: `worker` then fills Qt's font list (one list for every thread,
// whose functions may be called from any), which DialogFontUnits() waits for. Its end waits for it
// too, so it must end before the application object does.
class DialogFontPreparation {
  public:
    explicit DialogFontPreparation(SerialWorker& worker);
    ~DialogFontPreparation();
    DialogFontPreparation(const DialogFontPreparation&) = delete;
    DialogFontPreparation& operator=(const DialogFontPreparation&) = delete;
};
// DialogFont()'s units, measured once per process by the first thread that asks, after the font list
// a DialogFontPreparation fills. The window asks on its own thread: the font loaded to measure is the
// one its controls then lay out and draw with, since each thread has its own.
FontUnits DialogFontUnits();
// Waits, on another thread, until DialogFontUnits() has measured the units, and returns them.
FontUnits AwaitDialogFontUnits();

// Room a window manager's frame and title bar take around a window's client area.
inline constexpr QSize kWindowFrameAllowance{16, 48};

// The factor by which a template of `templateSize` dialog units of `units` must shrink so that it,
// with its window frame, fits `available` (a screen's area without its panels); 1 when it fits.
// The window then lays out with DialogUnits(units, factor) and draws its texts in the font scaled by
// the same factor: the whole layout shrinks, proportions kept, every text still in its control.
double FitScale(FontUnits units, QSize templateSize, QSize available);

// The available area (without its panels) of the screen a window opens on: the one under the pointer.
QSize ScreenAreaUnderPointer();

// `font` with its size multiplied by `scale`.
QFont ScaledFont(QFont font, double scale);

class DialogUnits {
  public:
    // `scale` shrinks every length alike (FitScale); the units stay those of `font`.
    explicit DialogUnits(const QFont& font, double scale = 1.0);
    explicit DialogUnits(FontUnits units, double scale = 1.0)
        : averageWidth_(units.averageWidth), charHeight_(units.charHeight), scale_(scale) {}
    int X(int dlu) const { return static_cast<int>(std::lround(dlu * averageWidth_ * scale_ / 4.0)); }
    int Y(int dlu) const { return static_cast<int>(std::lround(dlu * charHeight_ * scale_ / 8.0)); }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    // Places `widget` at a template rectangle.
    void Place(QWidget* widget, int x, int y, int w, int h) const;
    int AverageWidth() const { return averageWidth_; }
    int CharHeight() const { return charHeight_; }

  private:
    int averageWidth_ = 0;
    int charHeight_ = 0;
    double scale_ = 1.0;
};

}  // namespace norvel
