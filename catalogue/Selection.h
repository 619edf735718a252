// The selection state that the main window owns and that the list fills, the selection controller,
// the installation and the manual read. Plain values; rows are catalogue row indices.
#pragma once

#include <cstdint>

namespace norvel {

struct SelectionState {
    int TripRow = -1;              // trip-type row, -1 for none
    int VehicleRow = -1;           // vehicle row, -1 for none
    int NavRow = -1;               // navigation row, -1 for none
    int KeyRow = 0;                // key-kit row; the first kit until another is chosen
    int DriveRow = -1;             // drive-list item, -1 for none
    std::uint8_t NavIsMips = 0;    // copy of Navigation::cpu of the chosen device
    std::uint8_t NavIsSerial = 0;  // copy of Navigation::link of the chosen device
    int AutoPreselect = 1;
    int LastComboIndex = -1;
};

}  // namespace norvel
