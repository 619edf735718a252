// The rows chosen in the four lists, which the list fills, the selection controller, the installation
// and the manual read. Plain values; rows are catalogue row indices.
#pragma once

namespace norvel {

struct SelectionState {
    int tripRow = -1;           // trip-type row, -1 for none
    int vehicleRow = -1;        // vehicle row, -1 for none
    int navRow = -1;            // navigation row, -1 for none
    int keyRow = 0;             // key-kit row; the first kit until another is chosen
    bool navIsMips = false;     // Navigation::cpu of the chosen device is MIPS
    bool navIsSerial = false;   // Navigation::link of the chosen device is serial
    bool autoPreselect = true;  // until a vehicle, device or kit is chosen, a picked card is read back
};

}  // namespace norvel
