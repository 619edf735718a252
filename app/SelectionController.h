// The selection controller: what happens to the selection state and the four lists when the user
// picks a trip type, vehicle, navigation device or key kit. Toolkit-free, so that the window and
// norvel-cli run the same rules; the window mirrors the lists into its controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/ListFill.h"
#include "catalogue/Selection.h"

namespace norvel {

struct ButtonStates {
    bool tripChosen = false;      // false: the user is asked to choose a trip type first
    bool manualEnabled = false;   // vehicle and device chosen
    bool installEnabled = false;  // trip type, vehicle, device and drive chosen
};

class SelectionController {
  public:
    // Start-up: all four lists filled for the default selection. `now` decides which rows are new.
    explicit SelectionController(std::int64_t now);

    SelectionState& State() { return state_; }
    const SelectionState& State() const { return state_; }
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

    ButtonStates UpdateButtons() const;

  private:
    std::int64_t now_;
    SelectionState state_;
    SelectionLists lists_;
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
