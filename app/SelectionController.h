// The selection controller: what happens to the selection state and the four lists when the user
// picks a trip type, vehicle, navigation device or key kit. Toolkit-free, so that the window and
// norvel-cli run the same rules; the window mirrors the lists into its controls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ListFill.h"
#include "catalogue/Selection.h"
#include "platform/Volumes.h"

namespace norvel {

// Enabled states of the manual button (1018) and the Install button (1006).
struct ButtonStates {
    bool tripChosen = false;      // false after the last update found no trip type (buttons kept)
    bool manualEnabled = false;   // vehicle and device chosen
    bool installEnabled = false;  // trip type, vehicle, device and drive chosen
};

// What UpdateButtons tells the user when no trip type is chosen (caption "Norvel Setup").
inline constexpr std::string_view kChooseTripTypeMessage = "트립 종류를 선택해 주세요.";

// Lists a handler refilled since the window last asked (`TakeRefilledLists`): the window reloads
// these combos (or the drive list) and then mirrors every list's selected position.
enum RefilledList : std::uint32_t {
    kTripTypeListRefilled = 1U << 0,
    kVehicleListRefilled = 1U << 1,
    kNavigationListRefilled = 1U << 2,
    kKeyKitListRefilled = 1U << 3,
    kDriveListRefilled = 1U << 4,
};

// What the window keeps besides the rows chosen: which drive-list item is chosen, and where the last
// heading skip ended (one position shared by the vehicle and the navigation list).
struct WindowState {
    int driveRow = -1;        // drive-list item, -1 for none
    int lastComboIndex = -1;  // list position, -1 before the first skip
};

class SelectionController {
  public:
    // Start-up: all four lists filled for the default selection. `now` decides which rows are new.
    explicit SelectionController(std::int64_t now);

    SelectionState& State() { return state_; }
    const SelectionState& State() const { return state_; }
    WindowState& Window() { return window_; }
    const WindowState& Window() const { return window_; }
    SelectionLists& Lists() { return lists_; }
    const SelectionLists& Lists() const { return lists_; }

    // Handlers of a selection change; `position` is the list position the user picked.
    void OnTripTypeChanged(int position);
    void OnVehicleChanged(int position);
    void OnNavigationChanged(int position);
    void OnKeyKitChanged(int position);

    // Moves the selection of the vehicle or navigation list off heading rows; returns the item value
    // of the item finally selected (0 when the list has no selection).
    std::int32_t SkipHeading(SelectionList& list);

    // Enables or disables the two buttons from the selection; true when Install may be pressed.
    // Without a trip type the message handler gets kChooseTripTypeMessage, the buttons stay as they
    // were and the result is false.
    bool UpdateButtons();
    const ButtonStates& Buttons() const { return buttons_; }

    // Receives the message boxes of the controller (the window shows them with its caption,
    // OK only). Without a handler the messages are dropped, as norvel-cli wants.
    void SetMessageHandler(std::function<void(std::string_view message)> handler);

    // Which lists were refilled since the last call (RefilledList bits); clears the record.
    std::uint32_t TakeRefilledLists();

    // --- Drive list ---

    // The drive list as the window shows it: column 0 is Volume::displayName, column 1 rootPath.
    const std::vector<Volume>& Drives() const { return drives_; }
    // The highlighted item of the drive list, -1 for none (after a refill nothing is highlighted).
    int DriveSelected() const { return driveSelected_; }
    // Text of the label above the drive list (control 1008): the chosen drive's display name.
    const std::string& DriveLabel() const { return driveLabel_; }

    // Replaces the drive list (start-up and every refresh after the mount table changed). The
    // choice follows its volume: driveRow moves to the entry with the chosen root path, or, when
    // that volume is gone, driveRow, the label and the highlight are cleared and the buttons are
    // updated, so that Install never reaches another volume than the one the user chose. A chosen
    // card that has been opened since (same device, label and filesystem, now mounted) stays chosen
    // and highlighted, and is read back while autoPreselect holds, as a newly chosen drive is.
    void SetDrives(std::vector<Volume> drives);
    // Refills the drive list from a source of volumes (start-up and the refresh timer).
    void FillDriveList(const VolumeSource& source) { SetDrives(source.Volumes()); }

    // Left click on item `item` (-1: empty space).
    void OnDriveClicked(int item);
    // Double click, right click, right double click: as a left click, without highlighting `item`.
    void OnDriveOtherClick(int item);
    // The item-state change that follows a new choice: driveRow, label, read-back while
    // autoPreselect holds, buttons. A click on another item is
    // reported as this change first, then as the click (the list's order of notifications): the
    // click alone sets driveRow, after which the change is ignored and nothing is read back.
    void OnDriveItemChanged(int item);

    // The chosen card was taken out safely: no drive is chosen, the label is cleared and the buttons
    // follow, even where its entry stays (a reader that keeps the medium, now unmounted).
    void ForgetDrive();

    // Root path (ending in "/") of the chosen drive, if one is chosen and mounted.
    std::optional<std::string> ChosenRoot() const;
    // Whether the chosen drive is a card the disk service knows but nobody has mounted yet: the
    // window opens it, and until then nothing is read from it or installed onto it.
    bool ChosenDriveNeedsOpening() const;

    // Looks for Trip.ini on the chosen drive (kTripIniPlaces) and pre-selects what its INSTINFO
    // section records. Returns the card-relative name of the file read, or nothing when no drive
    // is chosen or none of the places holds a readable regular file. A file that cannot be read
    // counts as found and empty: the keys' defaults then apply.
    std::optional<std::string> ReadBackInstallation();
    // What the last read-back found (its result), for front ends that report it.
    const std::optional<std::string>& LastReadBackFile() const { return lastReadBackFile_; }

    // --- Install-code restore ---

    // Selects what an install code names, as the restore dialog's OK does.
    void ApplyRestoreCode(std::uint32_t first, std::uint32_t second, std::uint32_t third);

  private:
    void SelectByIds(std::int32_t trip, std::int32_t car, std::int32_t navi, std::int32_t key);
    void Message(std::string_view text) const;

    std::int64_t now_;
    SelectionState state_;
    WindowState window_;
    SelectionLists lists_;
    ButtonStates buttons_;
    std::function<void(std::string_view)> messageHandler_;
    std::uint32_t refilled_ = 0;
    std::vector<Volume> drives_;
    int driveSelected_ = -1;
    std::string driveLabel_;
    std::optional<std::string> lastReadBackFile_;
};

// Result of choosing rows by catalogue id, as a user would in the window: trip type, vehicle,
// navigation device, then (when given) the key kit. `error` names the first id that the catalogue or
// the lists then offered do not have, for example "vehicle 94 is not offered for trip type 4".
struct IdChoice {
    std::optional<std::int32_t> trip;
    std::optional<std::int32_t> vehicle;
    std::optional<std::int32_t> navigation;
    std::optional<std::int32_t> key;
};

std::optional<std::string> ChooseByIds(SelectionController& controller, const IdChoice& choice);

}  // namespace norvel
