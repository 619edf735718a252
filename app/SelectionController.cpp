/*
 * Keeps the user's picks as catalogue rows in state_ and rebuilds the lists that depend on them: a
 * trip type refills vehicles, navigation and key kits, a vehicle refills navigation and may pick a
 * kit. Each refill leaves a bit that the front end collects before it mirrors the lists.
 * Read-back, restore code and ChooseByIds go through the same handlers as a click, in the order
 * trip type, vehicle, navigation, key kit, because each step can rebuild the list the next one
 * searches. The drive choice lives apart in window_.driveRow and follows its volume through
 * refreshes.
 */
#include "app/SelectionController.h"

#include <climits>
#include <cstdlib>

#include "catalogue/Catalogue.h"
#include "install/TripIni.h"

namespace norvel {

namespace {

// List positions and catalogue rows are different numbers, so an id has to be looked up in the
// list as it is filled now. The first match wins; -1 means the list does not offer the value.
int PositionOfValue(const SelectionList& list, std::int32_t value) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].presentation.itemValue == value) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

SelectionController::SelectionController(std::int64_t now) : now_(now) {
    FillTripTypeList(lists_.tripTypes);
    FillVehicleList(lists_.vehicles, state_, now_);
    FillNavigationList(lists_.navigation, state_, now_);
    FillKeyKitList(lists_.keyKits, state_);
    // The drive bit is set too, though no drives are known yet, so that the first mirroring loads
    // every control.
    refilled_ = kTripTypeListRefilled | kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled |
                kDriveListRefilled;
}

void SelectionController::SetMessageHandler(std::function<void(std::string_view message)> handler) {
    messageHandler_ = std::move(handler);
}

void SelectionController::Message(std::string_view text) const {
    if (messageHandler_) {
        messageHandler_(text);
    }
}

// The bits add up between calls: a read-back that runs several handlers in a row still costs the
// front end one reload per list.
std::uint32_t SelectionController::TakeRefilledLists() {
    const std::uint32_t refilled = refilled_;
    refilled_ = 0;
    return refilled;
}

void SelectionController::OnTripTypeChanged(int position) {
    // A position the list does not have names no trip type; -1 is the list without selection.
    if (position < -1 || position >= static_cast<int>(lists_.tripTypes.items.size())) {
        return;
    }
    lists_.tripTypes.selected = position;
    // The list position is stored as the catalogue row, and SelectByIds passes a row as the
    // position, so the trip-type list must keep the catalogue's order.
    state_.tripRow = position;
    FillVehicleList(lists_.vehicles, state_, now_);
    FillNavigationList(lists_.navigation, state_, now_);
    FillKeyKitList(lists_.keyKits, state_);
    refilled_ |= kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled;
    UpdateButtons();
}

void SelectionController::OnVehicleChanged(int position) {
    // From here on a newly chosen drive no longer triggers a read-back, which would overwrite what
    // was picked. A change of trip type alone leaves the flag as it is.
    state_.autoPreselect = false;
    lists_.vehicles.selected = position;
    const std::int32_t id = SkipHeading(lists_.vehicles);
    // An id the catalogue lacks leaves the earlier row in place.
    if (const auto row = FindRowById(Vehicles(), id)) {
        state_.vehicleRow = *row;
    }
    // This must follow the new vehicleRow, since the list is filled from state_.
    FillNavigationList(lists_.navigation, state_, now_);
    refilled_ |= kNavigationListRefilled;
    // A model that comes with its own focus-key kit selects it.
    if (const auto row = FindRowById(Vehicles(), id)) {
        if (const auto kit = FindRowById(KeyKits(), Vehicles()[*row].traits.ownKeyKit)) {
            OnKeyKitChanged(*kit);
        }
    }
    UpdateButtons();
}

void SelectionController::OnNavigationChanged(int position) {
    state_.autoPreselect = false;
    lists_.navigation.selected = position;
    const std::int32_t id = SkipHeading(lists_.navigation);
    if (const auto row = FindRowById(NavigationDevices(), id)) {
        state_.navRow = *row;
        const Navigation& nav = NavigationDevices()[*row];
        // Only the low byte decides: a cpu of 0x0100 gives false, 0x0101 gives true. The link
        // field below is read the same way.
        state_.navIsMips = (nav.cpu & 0xFF) != 0;
        state_.navIsSerial = (nav.link & 0xFF) != 0;
    }
    UpdateButtons();
}

void SelectionController::OnKeyKitChanged(int position) {
    state_.autoPreselect = false;
    auto& list = lists_.keyKits;
    // A position beyond the list (an edited card asking for a kit its trip type does not offer)
    // keeps the kit the list shows.
    if (position >= 0 && position < static_cast<int>(list.items.size())) {
        list.selected = position;
    }
    // The id comes from the item now selected, not from the argument, which may have been out of
    // range. The buttons are not updated here because they do not depend on the kit.
    const std::int32_t id = list.selected >= 0 ? list.items[list.selected].presentation.itemValue : 0;
    if (const auto row = FindRowById(KeyKits(), id)) {
        state_.keyRow = *row;
    }
}

// Steps in the direction the user was going, judged against where the last skip ended. With a
// heading at 3, coming from 4 lands on 2, while coming from 2 lands on 4. A heading at 0 turns an
// upward walk round to 1, and a downward walk wraps from the last item to 0.
std::int32_t SelectionController::SkipHeading(SelectionList& list) {
    const int count = static_cast<int>(list.items.size());
    if (list.selected < 0 || list.selected >= count) {
        // Nothing selected: nothing moves, and that is where the last skip ended.
        list.selected = -1;
        window_.lastComboIndex = -1;
        return 0;
    }
    auto value = [&] { return list.items[list.selected].presentation.itemValue; };
    bool movingUp = list.selected <= window_.lastComboIndex;
    // A list of headings only would never end the walk; two full passes visit every item.
    for (int guard = 0; value() == kHeadingId && guard < 2 * count + 2; ++guard) {
        const int p = list.selected;
        if (p > 0) {
            if (movingUp) {
                list.selected = p - 1;
            } else {
                list.selected = p < count - 1 ? p + 1 : 0;
            }
        } else if (movingUp) {
            movingUp = false;
        } else {
            list.selected = count > 1 ? 1 : 0;
        }
    }
    // Stored even when no heading was met, since the next call takes its direction from it. A list
    // with nothing but headings still ends here and returns kHeadingId.
    window_.lastComboIndex = list.selected;
    return value();
}

bool SelectionController::UpdateButtons() {
    if (state_.tripRow == -1) {
        buttons_.tripChosen = false;
        Message(kChooseTripTypeMessage);
        return false;
    }
    buttons_.tripChosen = true;
    buttons_.manualEnabled = state_.vehicleRow != -1 && state_.navRow != -1;
    // An unopened card keeps Install off although it is chosen; SetDrives comes back here once the
    // card is mounted.
    buttons_.installEnabled = buttons_.manualEnabled && window_.driveRow != -1 && !ChosenDriveNeedsOpening();
    return buttons_.installEnabled;
}

void SelectionController::SetDrives(std::vector<Volume> drives) {
    // Copied before drives_ is replaced, because driveRow indexes the old list. If the row was out
    // of range this stays empty, the search below is skipped and the choice is dropped.
    std::optional<Volume> chosen;
    if (window_.driveRow >= 0 && window_.driveRow < static_cast<int>(drives_.size())) {
        chosen = drives_[window_.driveRow];
    }
    drives_ = std::move(drives);
    driveSelected_ = -1;
    refilled_ |= kDriveListRefilled;
    if (window_.driveRow == -1) {
        return;
    }
    // The choice is the volume, not the position: the same root path shown under the same name
    // (device and label) is the same volume; anything else at that position is another one. A card
    // that was opened since it was chosen has a root path now: the disk service's device, label and
    // filesystem tell it.
    const auto same = [&](const Volume& v) {
        if (!chosen->mounted || !v.mounted) {
            return !chosen->device.empty() && v.device == chosen->device && v.label == chosen->label &&
                   v.fsType == chosen->fsType;
        }
        return v.rootPath == chosen->rootPath && v.displayName == chosen->displayName;
    };
    for (std::size_t i = 0; chosen && i < drives_.size(); ++i) {
        if (same(drives_[i])) {
            window_.driveRow = static_cast<int>(i);
            // Mounting and unmounting both count: the label is renewed, and the buttons follow, so
            // Install goes off when the chosen card loses its mount. With the mount state
            // unchanged only driveRow moves.
            if (chosen->mounted != drives_[i].mounted) {
                driveLabel_ = drives_[i].displayName;
                if (drives_[i].mounted) {
                    driveSelected_ = window_.driveRow;  // opened at the user's choice
                }
                if (drives_[i].mounted && state_.autoPreselect) {
                    ReadBackInstallation();
                }
                if (state_.tripRow != -1) {
                    UpdateButtons();
                }
            }
            return;
        }
    }
    window_.driveRow = -1;
    driveLabel_.clear();
    // Without a trip type the buttons are disabled already, and a refresh the user did not cause
    // must not ask for a trip type.
    if (state_.tripRow != -1) {
        UpdateButtons();
    }
}

void SelectionController::OnDriveClicked(int item) {
    if (item < 0 || item >= static_cast<int>(drives_.size())) {
        // A click on empty space keeps the chosen drive highlighted (nothing when none is chosen).
        driveSelected_ = window_.driveRow;
        return;
    }
    window_.driveRow = item;
    driveSelected_ = item;
    driveLabel_ = drives_[item].displayName;
}

void SelectionController::OnDriveOtherClick(int item) {
    if (item < 0 || item >= static_cast<int>(drives_.size())) {
        driveSelected_ = window_.driveRow;
        return;
    }
    window_.driveRow = item;
    driveLabel_ = drives_[item].displayName;
}

void SelectionController::OnDriveItemChanged(int item) {
    if (item < 0 || item >= static_cast<int>(drives_.size()) || item == window_.driveRow) {
        return;
    }
    window_.driveRow = item;
    driveLabel_ = drives_[item].displayName;
    // Read back before the button update, which depends on the rows this may set.
    if (state_.autoPreselect) {
        ReadBackInstallation();
    }
    // Unlike a refresh, this is the user's own choice, so without a trip type the request for one
    // is shown.
    UpdateButtons();
}

std::optional<std::string> SelectionController::ChosenRoot() const {
    // A card nobody has opened has no folder: an empty root would name the current folder.
    if (window_.driveRow < 0 || window_.driveRow >= static_cast<int>(drives_.size()) ||
        !drives_[window_.driveRow].mounted) {
        return std::nullopt;
    }
    return drives_[window_.driveRow].rootPath;
}

// Only the choice goes. The entry stays in drives_, and the next SetDrives finds driveRow at -1
// and does not choose it again.
void SelectionController::ForgetDrive() {
    window_.driveRow = -1;
    driveSelected_ = -1;
    driveLabel_.clear();
    if (state_.tripRow != -1) {
        UpdateButtons();
    }
}

// False also when no drive is chosen, which is why UpdateButtons tests driveRow separately.
bool SelectionController::ChosenDriveNeedsOpening() const {
    return window_.driveRow >= 0 && window_.driveRow < static_cast<int>(drives_.size()) &&
           !drives_[window_.driveRow].mounted;
}

std::optional<std::string> SelectionController::ReadBackInstallation() {
    const auto root = ChosenRoot();
    // Cleared before the first return, so that a failed search does not go on reporting the file
    // of an earlier card.
    lastReadBackFile_.reset();
    if (!root) {
        return std::nullopt;
    }
    std::optional<CardTripIni> file = FindCardTripIni(*root);
    if (!file) {
        return std::nullopt;
    }
    const RecordedIds ids = ReadRecordedIds(file->bytes);
    lastReadBackFile_ = file->place;
    SelectByIds(ids.trip, ids.vehicle, ids.navigation, ids.key);
    return file->place;
}

// An id of -1 is skipped, and so is one that is not found; the others still apply. The key comes
// last because choosing the vehicle may select that model's own kit, which the recorded key then
// replaces.
void SelectionController::SelectByIds(std::int32_t trip, std::int32_t car, std::int32_t navi,
                                      std::int32_t key) {
    if (trip != -1) {
        if (const auto row = FindRowById(TripTypes(), trip)) {
            OnTripTypeChanged(*row);
        }
    }
    if (car != -1) {
        if (const int pos = PositionOfValue(lists_.vehicles, car); pos >= 0) {
            OnVehicleChanged(pos);
        }
    }
    if (navi != -1) {
        if (const int pos = PositionOfValue(lists_.navigation, navi); pos >= 0) {
            OnNavigationChanged(pos);
        }
    }
    if (key != -1) {
        if (const auto row = FindRowById(KeyKits(), key)) {
            OnKeyKitChanged(*row);
        }
    }
}

void SelectionController::ApplyRestoreCode(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    // The first number packs two ids: 1029 is 0x0405, so vehicle 5 and trip type 4. A high byte of
    // 0 stands for trip type 1, so plain 5 means vehicle 5 of trip type 1.
    const auto vehicle = static_cast<std::int32_t>(first & 0xFF);
    auto trip = static_cast<std::int32_t>((first >> 8) & 0xFF);
    if (trip == 0) {
        trip = 1;
    }
    // The code's numbers are 16-bit, so none of them is the read-back's "none" (-1).
    SelectByIds(trip, vehicle, static_cast<std::int32_t>(second), static_cast<std::int32_t>(third));
    // If no id matched, no handler has run; this call still settles the buttons or asks for a trip
    // type.
    UpdateButtons();
}

namespace {

// Refuses the heading id, unlike PositionOfValue: a heading's position would make SkipHeading move
// on and choose a neighbour that was not asked for.
int PositionOfId(const SelectionList& list, std::int32_t id) {
    if (id == kHeadingId) {
        return -1;
    }
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].presentation.itemValue == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string NotOffered(const char* what, std::int32_t id, const std::string& context) {
    return std::string(what) + " " + std::to_string(id) + " is not offered for " + context;
}

}  // namespace

// Stops at the first refused id and returns its text; choices made before it stay applied. No
// value means that every given id was chosen.
std::optional<std::string> ChooseByIds(SelectionController& controller, const IdChoice& choice) {
    std::string context = "trip type " + std::to_string(TripTypes()[EffectiveTripRow(controller.State())].id);
    if (choice.trip) {
        const auto row = FindRowById(TripTypes(), *choice.trip);
        if (!row) {
            return "trip type " + std::to_string(*choice.trip) + " is not in the catalogue";
        }
        controller.OnTripTypeChanged(*row);
        context = "trip type " + std::to_string(*choice.trip);
    }
    if (choice.vehicle) {
        // The heading id passes this test so that PositionOfId refuses it and the answer is "not
        // offered".
        if (*choice.vehicle != kHeadingId && !FindRowById(Vehicles(), *choice.vehicle)) {
            return "vehicle " + std::to_string(*choice.vehicle) + " is not in the catalogue";
        }
        const int pos = PositionOfId(controller.Lists().vehicles, *choice.vehicle);
        if (pos < 0) {
            return NotOffered("vehicle", *choice.vehicle, context);
        }
        controller.OnVehicleChanged(pos);
        // A refused device is then reported against both, as in "navigation 7 is not offered for
        // trip type 4 and vehicle 94".
        context += " and vehicle " + std::to_string(*choice.vehicle);
    }
    if (choice.navigation) {
        if (*choice.navigation != kHeadingId && !FindRowById(NavigationDevices(), *choice.navigation)) {
            return "navigation " + std::to_string(*choice.navigation) + " is not in the catalogue";
        }
        const int pos = PositionOfId(controller.Lists().navigation, *choice.navigation);
        if (pos < 0) {
            return NotOffered("navigation", *choice.navigation, context);
        }
        controller.OnNavigationChanged(pos);
    }
    if (choice.key) {
        if (!FindRowById(KeyKits(), *choice.key)) {
            return "key kit " + std::to_string(*choice.key) + " is not in the catalogue";
        }
        const int pos = PositionOfId(controller.Lists().keyKits, *choice.key);
        if (pos < 0) {
            // The text names the trip type alone, read from the state again because context may
            // include the vehicle by now.
            return NotOffered(
                "key kit", *choice.key,
                "trip type " + std::to_string(TripTypes()[EffectiveTripRow(controller.State())].id));
        }
        controller.OnKeyKitChanged(pos);
    }
    return std::nullopt;
}

}  // namespace norvel
