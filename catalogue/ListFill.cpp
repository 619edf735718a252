/*
 * Filters the catalogue tables into selection lists by comparing bit masks, so each choice narrows
 * the ones that depend on it. A list item carries its row index in the full table, while the
 * list's own selection is a position among the items that passed the filter. The vehicle and
 * navigation fills clear their selection in the shared state, and the navigation fill reads the
 * vehicle row, so vehicles have to be filled and chosen first.
 */
#include "catalogue/ListFill.h"

#include "catalogue/Catalogue.h"

namespace norvel {

namespace {

template <typename Row>
ListItem CatalogueItem(const Row& row, int index, std::int64_t now) {
    ListItem item;
    item.text = row.name;
    item.row = index;
    item.presentation.itemValue = row.id;
    item.presentation.bold = true;
    if (IsNew(row, now)) {
        item.presentation.textColour = kColourRed;
    }
    // Headings are grey even when they are new.
    if (IsHeading(row)) {
        // Runs after the new-row check so that grey overwrites red.
        item.presentation.textColour = kColourGrey;
    }
    return item;
}

}  // namespace

bool OffersVehicle(const TripType& trip, const Vehicle& vehicle) {
    return MasksMatch(vehicle.vehicleClass, trip.vehicleMask);
}

bool OffersNavigation(const TripType& trip, const Vehicle* vehicle, const Navigation& navigation) {
    // Without a vehicle only the trip type filters; with one, both masks must share a bit: 0x6 and
    // 0x4 match, 0x6 and 0x1 do not.
    return MasksMatch(navigation.tripMask, trip.deviceMask) &&
           (vehicle == nullptr || MasksMatch(navigation.vehicleMask, vehicle->vehicleClass));
}

bool OffersKeyKit(const TripType& trip, const KeyKit& kit) {
    // Kits are matched against the trip's device mask, as navigation units are, not its vehicle
    // mask.
    return MasksMatch(kit.tripMask, trip.deviceMask);
}

void ForEachOfferedSelection(
    const std::function<void(const TripType&, const Vehicle&, const Navigation&)>& visit) {
    for (const TripType& trip : TripTypes()) {
        for (const Vehicle& vehicle : Vehicles()) {
            // Heading rows carry masks too and can pass the filter, so they are skipped by id.
            if (IsHeading(vehicle) || !OffersVehicle(trip, vehicle)) {
                continue;
            }
            for (const Navigation& navigation : NavigationDevices()) {
                if (!IsHeading(navigation) && OffersNavigation(trip, &vehicle, navigation)) {
                    visit(trip, vehicle, navigation);
                }
            }
        }
    }
}

int EffectiveTripRow(const SelectionState& state) {
    // With no trip type chosen (negative row), the lists are filtered as for the first one.
    return state.tripRow < 0 ? 0 : state.tripRow;
}

void FillTripTypeList(SelectionList& list) {
    list.items.clear();
    const auto trips = TripTypes();
    for (std::size_t i = 0; i < trips.size(); ++i) {
        ListItem item;
        item.text = trips[i].name;
        item.row = static_cast<int>(i);
        item.presentation.bold = true;
        list.items.push_back(item);
    }
    // Unlike the other fills, this keeps the selection unless it lies past the end.
    if (list.selected >= static_cast<int>(list.items.size())) {
        list.selected = -1;
    }
}

void FillVehicleList(SelectionList& list, SelectionState& state, std::int64_t now) {
    list.items.clear();
    list.selected = -1;
    state.vehicleRow = -1;
    const TripType& trip = TripTypes()[EffectiveTripRow(state)];
    const auto vehicles = Vehicles();
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
        if (OffersVehicle(trip, vehicles[i])) {
            list.items.push_back(CatalogueItem(vehicles[i], static_cast<int>(i), now));
        }
    }
}

void FillNavigationList(SelectionList& list, SelectionState& state, std::int64_t now) {
    list.items.clear();
    list.selected = -1;
    state.navRow = -1;
    const TripType& trip = TripTypes()[EffectiveTripRow(state)];
    // Points into the static table, so it outlives this call; a row of -1 gives null and lifts the
    // vehicle filter.
    const Vehicle* vehicle = state.vehicleRow >= 0 ? &Vehicles()[state.vehicleRow] : nullptr;
    const auto devices = NavigationDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (OffersNavigation(trip, vehicle, devices[i])) {
            list.items.push_back(CatalogueItem(devices[i], static_cast<int>(i), now));
        }
    }
}

void FillKeyKitList(SelectionList& list, SelectionState& state) {
    list.items.clear();
    list.selected = -1;
    const TripType& trip = TripTypes()[EffectiveTripRow(state)];
    const auto kits = KeyKits();
    for (std::size_t i = 0; i < kits.size(); ++i) {
        if (OffersKeyKit(trip, kits[i])) {
            ListItem item;
            item.text = kits[i].name;
            item.row = static_cast<int>(i);
            item.presentation.itemValue = kits[i].id;
            item.presentation.bold = true;
            list.items.push_back(item);
        }
    }
    if (!list.items.empty()) {
        list.selected = 0;
        state.keyRow = list.items.front().row;
    }
}

// Turns a table row into a list position: with items for rows 0, 3 and 7, row 3 gives 1 and row 4,
// filtered out, gives -1.
int FindItemForRow(const SelectionList& list, int row) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].row == row) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace norvel
