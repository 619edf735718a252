/*
 * Brings two kinds of list controls in line with the controller's data. Rows are rebuilt on a
 * reload, and for a combo box also when the counts differ; the selected position is set
 * afterwards, since it refers to the new rows. Both mirror functions block the control's signals
 * meanwhile, so handlers connected to it do not take the copying for a user's choice.
 */
#include "app/qt/ListMirror.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <string_view>
#include <utility>
#include <vector>

#include "app/qt/DriveListText.h"
#include "app/qt/Utf8Text.h"
#include "ui/CComboBoxSuper.h"

namespace norvel {

void MirrorList(const SelectionList& list, CComboBoxSuper& combo, bool reload) {
    const QSignalBlocker blocker(combo);
    // With equal counts and no reload the items stay as they are, so a changed text or colour
    // needs `reload`.
    if (reload || combo.count() != static_cast<int>(list.items.size())) {
        combo.clear();
        combo.ResetColumns();
        std::vector<std::pair<QString, CComboBoxSuper::ItemPresentation>> items;
        items.reserve(list.items.size());
        for (const ListItem& item : list.items) {
            CComboBoxSuper::ItemPresentation record;
            record.textColour = item.presentation.textColour;
            record.bold = item.presentation.bold;
            record.itemValue = item.presentation.itemValue;
            record.iconIndex = item.presentation.iconIndex;
            items.emplace_back(FromUtf8(std::string_view(item.text)), std::move(record));
        }
        combo.AppendItems(items);
    }
    combo.setCurrentIndex(list.selected);
    combo.update();
}

void MirrorDriveList(const std::vector<Volume>& drives, int highlighted, QTreeWidget& list, bool reload,
                     const QStyle* iconStyle) {
    const QSignalBlocker blocker(list);
    if (reload) {
        list.clear();
        for (const Volume& drive : drives) {
            // The tree owns the item from here on, and list.clear() deletes it.
            auto* item = new QTreeWidgetItem(&list);
            item->setText(0, QString::fromStdString(drive.displayName));
            item->setText(1, QString::fromStdString(drive.rootPath));
            item->setToolTip(0, DriveDetailsText(drive));
        }
        if (iconStyle != nullptr) {
            ShowDriveIcons(list, drives, *iconStyle);
        }
    }
    // Without a reload, a row outside the list leaves the present highlight alone.
    if (highlighted >= 0 && highlighted < list.topLevelItemCount()) {
        list.setCurrentItem(list.topLevelItem(highlighted));
    } else if (reload) {
        list.clearSelection();
    }
}

void ShowDriveIcons(QTreeWidget& list, const std::vector<Volume>& drives, const QStyle& style) {
    // The style's own drive icons: no icon theme to search.
    const QIcon removable = style.standardIcon(QStyle::SP_DriveFDIcon);
    const QIcon fixed = style.standardIcon(QStyle::SP_DriveHDIcon);
    // Rows and drives are paired by position, so `drives` must be in the order the list was filled
    // from; the shorter of the two ends the loop.
    for (int i = 0; i < list.topLevelItemCount() && i < static_cast<int>(drives.size()); ++i) {
        const Volume& drive = drives[static_cast<std::size_t>(i)];
        list.topLevelItem(i)->setIcon(0, drive.removable && !drive.own ? removable : fixed);
    }
}

}  // namespace norvel
