// Drawing of the installation manual page on any Qt surface: the dialog on screen, a printer page
// or an image. The choices come from the page rules; this file only places and draws them.
#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QSize>

#include "manual/ManualRules.h"

namespace norvel {

// Controls of the manual dialog's template whose rectangles lay out the page.
enum ManualControl : int {
    kOkButton = 1,
    kWiringBox = 1009,
    kAudioCableBox = 1010,
    kConnectionBox = 1011,
    kPrintButton = 1012,
    kSetupTextBox = 1013,
    kNotesBox = 1014,
    kTitleBox = 1015,
};

// Dialog units of the template become pixels with the base units of its 12 point dialog font at
// 96 dpi: 9 pixels per 4 horizontal units, 16 per 8 vertical ones. At these units a picture box
// of 162 × 110 units is exactly the 365 × 220 pixels of the pictures.
inline constexpr int kDialogBaseUnitX = 9;
inline constexpr int kDialogBaseUnitY = 16;

// Rectangle of a template control in dialog client pixels; an empty rectangle for an unknown id.
QRect ManualControlRect(int control);
// Client area of the manual dialog in pixels.
QSize ManualDialogSize();

// The vertical offset of the printed page, in the units of the page.
inline constexpr int kPrintOffset = 40;

// Draws the whole page for `selection`, every y coordinate moved down by `offset`. Pictures are
// loaded afresh on every call; a picture that cannot be loaded leaves its box empty.
void RenderManualPage(QPainter& painter, const ManualSelection& selection, int offset);
void RenderManualPage(QPaintDevice* surface, const ManualSelection& selection, int offset);

// Font of the page: the family "굴림" where it is installed, a Korean sans-serif otherwise.
QFont ManualFont(int pixelSize);

}  // namespace norvel
