#include "app/SelectionController.h"

#include "catalogue/Catalogue.h"

namespace norvel {

SelectionController::SelectionController(std::int64_t now) : now_(now) {
    FillTripTypeList(lists_.tripTypes);
    FillVehicleList(lists_.vehicles, state_, now_);
    FillNavigationList(lists_.navigation, state_, now_);
    FillKeyKitList(lists_.keyKits, state_);
}

void SelectionController::OnTripTypeChanged(int position) {
    lists_.tripTypes.selected = position;
    state_.TripRow = position;
    FillVehicleList(lists_.vehicles, state_, now_);
    FillNavigationList(lists_.navigation, state_, now_);
    FillKeyKitList(lists_.keyKits, state_);
}

void SelectionController::OnVehicleChanged(int position) {
    state_.AutoPreselect = 0;
    lists_.vehicles.selected = position;
    const std::int32_t id = SkipHeading(lists_.vehicles);
    if (const auto row = FindRowById(Vehicles(), id)) {
        state_.VehicleRow = *row;
    }
    FillNavigationList(lists_.navigation, state_, now_);
    // The Tivoli comes with its own steering-button kit.
    if (id == 75) {
        if (const auto kit = FindRowById(KeyKits(), 19)) {
            OnKeyKitChanged(*kit);
        }
    }
}

void SelectionController::OnNavigationChanged(int position) {
    state_.AutoPreselect = 0;
    lists_.navigation.selected = position;
    const std::int32_t id = SkipHeading(lists_.navigation);
    if (const auto row = FindRowById(NavigationDevices(), id)) {
        state_.NavRow = *row;
        const Navigation& nav = NavigationDevices()[*row];
        state_.NavIsMips = static_cast<std::uint8_t>(nav.cpu & 0xFF);
        state_.NavIsSerial = static_cast<std::uint8_t>(nav.link & 0xFF);
    }
}

void SelectionController::OnKeyKitChanged(int position) {
    state_.AutoPreselect = 0;
    auto& list = lists_.keyKits;
    // A position beyond the list (an edited card asking for a kit its trip type does not offer)
    // keeps the kit the list shows.
    if (position >= 0 && position < static_cast<int>(list.items.size())) {
        list.selected = position;
    }
    const std::int32_t id = list.selected >= 0 ? list.items[list.selected].presentation.itemValue : 0;
    if (const auto row = FindRowById(KeyKits(), id)) {
        state_.KeyRow = *row;
    }
}

std::int32_t SelectionController::SkipHeading(SelectionList& list) {
    const int count = static_cast<int>(list.items.size());
    if (list.selected < 0 || list.selected >= count) {
        // Nothing selected: nothing moves, and that is where the last skip ended.
        list.selected = -1;
        state_.LastComboIndex = -1;
        return 0;
    }
    auto value = [&] { return list.items[list.selected].presentation.itemValue; };
    bool movingUp = list.selected <= state_.LastComboIndex;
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
    state_.LastComboIndex = list.selected;
    return value();
}

ButtonStates SelectionController::UpdateButtons() const {
    ButtonStates b;
    b.tripChosen = state_.TripRow != -1;
    if (!b.tripChosen) {
        return b;
    }
    b.manualEnabled = state_.VehicleRow != -1 && state_.NavRow != -1;
    b.installEnabled = b.manualEnabled && state_.DriveRow != -1;
    return b;
}

namespace {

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
        if (*choice.vehicle != kHeadingId && !FindRowById(Vehicles(), *choice.vehicle)) {
            return "vehicle " + std::to_string(*choice.vehicle) + " is not in the catalogue";
        }
        const int pos = PositionOfId(controller.Lists().vehicles, *choice.vehicle);
        if (pos < 0) {
            return NotOffered("vehicle", *choice.vehicle, context);
        }
        controller.OnVehicleChanged(pos);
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
            return NotOffered(
                "key kit", *choice.key,
                "trip type " + std::to_string(TripTypes()[EffectiveTripRow(controller.State())].id));
        }
        controller.OnKeyKitChanged(pos);
    }
    return std::nullopt;
}

}  // namespace norvel
