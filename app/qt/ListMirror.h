// Copies the selection controller's lists into the window's controls: the four selection lists
// and the drive list.
#pragma once

#include <vector>

#include "app/SelectionController.h"
#include "platform/Volumes.h"

class QStyle;
class QTreeWidget;

namespace norvel {

class CComboBoxSuper;

// Mirrors one list of the controller into a combo box: items, presentation and selected position.
// `reload`: the list was refilled, so its items are copied again.
void MirrorList(const SelectionList& list, CComboBoxSuper& combo, bool reload);

// Mirrors the drives into the drive list: with `reload` an entry per drive (its name, its root path
// in the hidden column, the drive in full as tool tip; icons from `iconStyle` once there is one),
// then the `highlighted` row (-1: none, and a reloaded list highlights nothing).
void MirrorDriveList(const std::vector<Volume>& drives, int highlighted, QTreeWidget& list, bool reload,
                     const QStyle* iconStyle);

// Gives each entry of the drive list the style's own drive icon: a removable card's, or a fixed
// disk's for the computer's own disks.
void ShowDriveIcons(QTreeWidget& list, const std::vector<Volume>& drives, const QStyle& style);

}  // namespace norvel
