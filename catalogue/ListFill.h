// Filling of the four selection lists (trip types, vehicles, navigation devices, key kits) from the
// catalogue for the current selection. The window copies these items into its combo boxes; the
// headless front end prints them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Selection.h"

namespace norvel {

inline constexpr std::uint32_t kColourRed = 255;        // RGB(255, 0, 0), red in the low byte
inline constexpr std::uint32_t kColourGrey = 0x808080;  // RGB(128, 128, 128)

// What a colour-coded list item shows and carries.
struct ItemPresentation {
    std::uint32_t textColour = 0;  // 0x00BBGGRR; 0 is the default black
    std::int32_t iconIndex = -1;
    bool bold = false;
    std::int32_t itemValue = 0;  // catalogue id (65535 for headings); unset in the trip-type list
};

struct ListItem {
    std::string_view text;
    ItemPresentation presentation;
    int row = -1;  // catalogue row index the item shows
};

struct SelectionList {
    std::vector<ListItem> items;
    int selected = -1;  // list position, -1 for none
};

struct SelectionLists {
    SelectionList tripTypes;
    SelectionList vehicles;
    SelectionList navigation;
    SelectionList keyKits;
};

// The compatibility rules the fills apply: whether a row is offered for a trip type and, for
// navigation devices, the chosen vehicle (nullptr when none is chosen yet).
bool OffersVehicle(const TripType& trip, const Vehicle& vehicle);
bool OffersNavigation(const TripType& trip, const Vehicle* vehicle, const Navigation& navigation);
bool OffersKeyKit(const TripType& trip, const KeyKit& kit);

// Calls `visit` for every trip type, vehicle and navigation device, headings left out, that the lists
// offer together: trip types in table order, for each its vehicles, for each vehicle its devices.
void ForEachOfferedSelection(
    const std::function<void(const TripType&, const Vehicle&, const Navigation&)>& visit);

// Trip row the vehicle, navigation and key-kit fills work with: the chosen one, else the first.
int EffectiveTripRow(const SelectionState& state);

// Each fill empties its list first. The trip-type fill keeps the list's selection and tripRow; the
// vehicle and navigation fills leave their list without selection and reset vehicleRow / navRow;
// the key-kit fill selects the first kit and sets keyRow to its row. `now` decides which rows are
// shown as new (seconds since 1970).
void FillTripTypeList(SelectionList& list);
void FillVehicleList(SelectionList& list, SelectionState& state, std::int64_t now);
void FillNavigationList(SelectionList& list, SelectionState& state, std::int64_t now);
void FillKeyKitList(SelectionList& list, SelectionState& state);

// Position of the item carrying `row`, or -1 when the list does not offer it.
int FindItemForRow(const SelectionList& list, int row);

}  // namespace norvel
