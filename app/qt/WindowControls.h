// The main window's controls, made from a table of rows (which control, its rectangle on the
// template in dialog units, its text). The window ties them to its handlers afterwards.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <vector>

#include "online/NoticeBoard.h"

class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace norvel {

class CComboBoxSuper;
class CHyperLink;
class DialogUnits;
struct FontUnits;
class NoticeTile;

// Template 102 in dialog units.
inline constexpr QSize kTemplateSize{353, 319};

// WindowControls::lists, top to bottom.
enum SelectionListSlot { kTripTypeSlot, kVehicleSlot, kNavigationSlot, kKeyKitSlot, kSelectionListSlots };
// WindowControls::buttons.
enum ButtonSlot { kEjectSlot, kManualSlot, kRestoreSlot, kInstallSlot, kExitSlot, kButtonSlots };

// The controls made, by what the window does with them.
struct WindowControls {
    std::array<NoticeTile*, kNoticeTiles> tiles{};
    std::array<CHyperLink*, kNoticeLabels> textLines{};
    QFrame* noticeLine = nullptr;
    QLabel* statusLine = nullptr;  // says that the installer is being prepared
    QLabel* driveLabel = nullptr;  // the chosen drive in full
    QTreeWidget* driveList = nullptr;
    std::array<CComboBoxSuper*, kSelectionListSlots> lists{};
    std::array<QPushButton*, kButtonSlots> buttons{};
    std::vector<QWidget*> rows;  // the control of each row of the table, in its order
};

// Makes every control of the main window but the Data line as children of `window`, not placed yet:
// they need no font until they are laid out, so the window makes them while its font is still being
// measured beside its start. The four selection lists come first, stacked under the other controls,
// none of which they overlap; the rest follow in the table's order: the order in which they are
// stacked and in which the notice tiles and lines come in the keyboard chain. The notice text lines,
// the notice line and the status line start hidden.
WindowControls MakeWindowControls(QWidget* window);
// Lays out the controls `made` with `du`, and gives the drive list its columns, whose header needs
// the font.
void PlaceWindowControls(const DialogUnits& du, const WindowControls& made);
// How much the main window shrinks to fit `screenArea` (FitScale), with room for the line that tells
// what the Data folder lacks, which pushes the buttons and the window's bottom down while it shows.
double MainWindowScale(FontUnits units, QSize screenArea);

// The notice area of a window laid out with `du`: its whole width above the notice line, where the
// program's own panel shows while no notice text line does.
QRect NoticeAreaRect(const DialogUnits& du);

}  // namespace norvel
