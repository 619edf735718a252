#include "app/qt/WindowControls.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <string_view>

#include "app/qt/DialogUnits.h"
#include "app/qt/Utf8Text.h"
#include "ui/CComboBoxSuper.h"
#include "ui/CHyperLink.h"
#include "ui/NoticeTile.h"

namespace norvel {

namespace {

enum class ControlKind {
    kNoticeTile,     // a notice picture's frame; the board paints it
    kNoticeText,     // a notice text line; `text` stands in until the board has one
    kNoticeLine,     // the line under the notice area
    kStatusLine,     // the line that says that the installer is being prepared
    kCaption,        // names the next list, for screen readers and its key
    kDriveLabel,     // the chosen-drive line
    kDriveList,      // the memory-card drive list
    kSelectionList,  // one of the four selection lists
    kButton,
};

// How a control starts.
enum StartFlag : unsigned {
    kShown = 0,
    kHidden = 1U << 0,    // until there is something to show in it
    kDisabled = 1U << 1,  // until the controller or a drive enables it
    kDefault = 1U << 2,   // Return presses it
};

struct ControlRow {
    ControlKind kind;
    int slot;  // the tile's or text line's number from 0, a SelectionListSlot or a ButtonSlot
    int x;     // the template's rectangle, dialog units
    int y;
    int width;
    int height;
    std::string_view text = {};  // UTF-8
    std::string_view key = {};   // a button's shortcut; the captions carry no mnemonic of their own
    unsigned start = kShown;     // StartFlag bits
};

using enum ControlKind;

constexpr ControlRow kWindowControls[] = {
    // Notice tiles 1 to 9, a 3 × 3 grid in the top part.
    {kNoticeTile, 0, 0, 0, 120, 62},
    {kNoticeTile, 1, 120, 0, 132, 62},
    {kNoticeTile, 2, 252, 0, 101, 62},
    {kNoticeTile, 3, 0, 62, 120, 59},
    {kNoticeTile, 4, 120, 62, 132, 59},
    {kNoticeTile, 5, 252, 62, 101, 59},
    {kNoticeTile, 6, 0, 122, 120, 59},
    {kNoticeTile, 7, 120, 121, 132, 59},
    {kNoticeTile, 8, 252, 122, 101, 59},
    // Notice text lines, shown by the notice board when it has texts for them.
    {kNoticeText, 0, 12, 120, 40, 8, "HyperLink01", {}, kHidden},
    {kNoticeText, 1, 12, 131, 40, 8, "HyperLink02", {}, kHidden},
    {kNoticeText, 2, 12, 142, 40, 8, "HyperLink03", {}, kHidden},
    {kNoticeText, 3, 12, 153, 40, 8, "HyperLink04", {}, kHidden},
    {kNoticeText, 4, 12, 164, 40, 8, "HyperLink05", {}, kHidden},
    {kNoticeLine, 0, 0, 181, 352, 1, {}, {}, kHidden},
    {kStatusLine, 0, 7, 170, 339, 9, "설치 프로그램을 준비하고 있습니다...", {}, kHidden},
    // The card on the left: two lines (mount point; filesystem, size and free space) between the
    // caption and the list, and below the list room for the button that takes the chosen card out.
    {kCaption, 0, 15, 193, 79, 8, "메모리 카드 위치를 선택"},
    {kDriveLabel, 0, 7, 202, 99, 22},
    {kDriveList, 0, 7, 225, 99, 47},
    {kButton, kEjectSlot, 47, 275, 59, 13, "카드 꺼내기", {}, kDisabled},
    // The four lists on the right; a list's height is at least the one its font needs.
    {kCaption, 0, 221, 189, 32, 8, "트립 종류"},
    {kSelectionList, kTripTypeSlot, 127, 199, 219, 12},
    {kCaption, 0, 221, 215, 32, 8, "차량 종류"},
    {kSelectionList, kVehicleSlot, 127, 225, 219, 12},
    {kCaption, 0, 219, 241, 37, 8, "네비게이션"},
    {kSelectionList, kNavigationSlot, 127, 251, 219, 12},
    {kCaption, 0, 226, 267, 22, 8, "집중키"},
    {kSelectionList, kKeyKitSlot, 127, 277, 219, 12},
    // The buttons' row.
    {kButton, kManualSlot, 7, 296, 61, 16, "장착 설명서 보기", "Alt+M", kDisabled},
    {kButton, kRestoreSlot, 73, 296, 61, 16, "복원 설치 코드", "Alt+R"},
    {kButton, kInstallSlot, 240, 296, 50, 16, "설치", "Alt+I", kDisabled},
    {kButton, kExitSlot, 296, 296, 50, 16, "종료", {}, kDefault},
};

// A caption keeps its template centre but gets the room its Korean text needs.
void PlaceCaption(QLabel* label, const QRect& r) {
    const QSize needed = label->sizeHint();
    const int width = std::max(r.width(), needed.width());
    const int height = std::max(r.height(), needed.height());
    label->setGeometry(r.center().x() - width / 2, r.top(), width, height);
}

// The drive list without its columns, which need the font: their header sizes its sections by it.
QTreeWidget* MakeDriveList(QWidget* window) {
    auto* list = new QTreeWidget(window);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Long mount points are shortened in the middle, so the label at the end stays readable; the
    // whole root path is in the item's tool tip.
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

void AddDriveListColumns(QTreeWidget* list) {
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Drive")});
    list->setColumnHidden(1, true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
}

QPushButton* MakeButton(QWidget* window, const ControlRow& row) {
    auto* button = new QPushButton(FromUtf8(row.text), window);
    button->setAutoDefault(false);
    if (!row.key.empty()) {
        // The captions carry no mnemonic of their own; the keys work all the same.
        button->setShortcut(QKeySequence(FromUtf8(row.key)));
    }
    if ((row.start & kDefault) != 0) {
        button->setDefault(true);
    }
    return button;
}

// Tab order follows the eye: the card on the left, the four lists top to bottom, the buttons.
void ChainKeyboard(const WindowControls& made) {
    const std::array<QWidget*, 10> order = {made.driveList,
                                            made.buttons[kEjectSlot],
                                            made.lists[kTripTypeSlot],
                                            made.lists[kVehicleSlot],
                                            made.lists[kNavigationSlot],
                                            made.lists[kKeyKitSlot],
                                            made.buttons[kManualSlot],
                                            made.buttons[kRestoreSlot],
                                            made.buttons[kInstallSlot],
                                            made.buttons[kExitSlot]};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
    // The notice tiles and lines come first in the chain, but the window opens on the drive list.
    made.driveList->setFocus();
}

bool IsList(const ControlRow& row) {
    return row.kind == kDriveList || row.kind == kSelectionList;
}

// Makes the control of a row other than a caption, without its place.
QWidget* MakeControl(QWidget* window, const ControlRow& row, WindowControls& made) {
    const auto slot = static_cast<std::size_t>(row.slot);
    switch (row.kind) {
        case kNoticeTile:
            return made.tiles.at(slot) = new NoticeTile(row.slot, window);
        case kNoticeText:
            return made.textLines.at(slot) = new CHyperLink(FromUtf8(row.text), window);
        case kNoticeLine:
            made.noticeLine = new QFrame(window);
            made.noticeLine->setFrameShape(QFrame::HLine);
            made.noticeLine->setFrameShadow(QFrame::Sunken);
            return made.noticeLine;
        case kStatusLine:
            return made.statusLine = new QLabel(FromUtf8(row.text), window);
        case kDriveLabel:
            made.driveLabel = new QLabel(window);
            made.driveLabel->setTextFormat(Qt::PlainText);
            made.driveLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            return made.driveLabel;
        case kDriveList:
            return made.driveList = MakeDriveList(window);
        case kSelectionList: {
            auto* list = new CComboBoxSuper(window);
            list->setMaxVisibleItems(20);
            return made.lists.at(slot) = list;
        }
        case kButton:
            return made.buttons.at(slot) = MakeButton(window, row);
        case kCaption:
            break;
    }
    return nullptr;
}

// Puts the control of a row other than a caption at its place.
void PlaceControl(QWidget* control, const ControlRow& row, const DialogUnits& du) {
    const QRect r = du.Rect(row.x, row.y, row.width, row.height);
    if (row.kind == kSelectionList) {
        // A list's height is at least the one its font needs.
        control->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), control->sizeHint().height()));
        return;
    }
    control->setGeometry(r);
    if (row.kind == kNoticeLine) {
        control->setFixedHeight(std::max(1, du.Y(1)));
    }
}

}  // namespace

WindowControls MakeWindowControls(QWidget* window) {
    WindowControls made;
    // The lists first: they are stacked under the other controls.
    for (const ControlRow& row : kWindowControls) {
        if (row.kind == kSelectionList) {
            MakeControl(window, row, made);
        }
    }
    QLabel* caption = nullptr;  // names the next list
    for (const ControlRow& row : kWindowControls) {
        if (row.kind == kCaption) {
            caption = new QLabel(FromUtf8(row.text), window);
            made.rows.push_back(caption);
            continue;
        }
        QWidget* control = row.kind == kSelectionList ? made.lists.at(static_cast<std::size_t>(row.slot))
                                                      : MakeControl(window, row, made);
        made.rows.push_back(control);
        if ((row.start & kHidden) != 0) {
            control->hide();
        }
        if ((row.start & kDisabled) != 0) {
            control->setEnabled(false);
        }
        if (caption != nullptr && IsList(row)) {
            control->setAccessibleName(caption->text());
            caption->setBuddy(control);
            caption = nullptr;
        }
    }
    ChainKeyboard(made);
    return made;
}

void PlaceWindowControls(const DialogUnits& du, const WindowControls& made) {
    for (std::size_t i = 0; i < std::size(kWindowControls); ++i) {
        const ControlRow& row = kWindowControls[i];
        if (row.kind == kCaption) {
            PlaceCaption(static_cast<QLabel*>(made.rows.at(i)), du.Rect(row.x, row.y, row.width, row.height));
        } else {
            if (row.kind == kDriveList) {
                AddDriveListColumns(made.driveList);
            }
            PlaceControl(made.rows.at(i), row, du);
        }
    }
}

double MainWindowScale(FontUnits units, QSize screenArea) {
    constexpr int kDataLineRoom = 28;
    return FitScale(units, kTemplateSize + QSize(0, kDataLineRoom), screenArea);
}

QRect NoticeAreaRect(const DialogUnits& du) {
    const auto* line = std::find_if(std::begin(kWindowControls), std::end(kWindowControls),
                                    [](const ControlRow& row) { return row.kind == kNoticeLine; });
    return {0, 0, du.X(kTemplateSize.width()), du.Y(line->y)};
}

}  // namespace norvel
