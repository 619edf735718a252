// The navigation software platform of a head unit (`Navigation::platform`) and what an installation
// decides by it: the trip folder on the card and the folders made before it, how the trip computer is
// started, the trip player's name in the trip folder and the platform's extra files. The platform's
// set-up instruction is a text of the manual (ComposeSetupText).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "catalogue/Catalogue.h"

namespace norvel {

// A platform as the navigation rows number it; the numbers are stored in the catalogue
// rows only, and name no platform on their own, so the type has no named values. Every number a
// row uses has a layout in PlatformLayouts().
enum class Platform : std::int32_t {};

constexpr Platform PlatformOf(const Navigation& navigation) {
    return static_cast<Platform>(navigation.platform);
}

// How the trip computer is started on the head unit.
enum class LauncherKind {
    kHook,         // a launcher replaces the navigation software's program, which moves to a saved name
    kTripProgram,  // a launcher is installed as TRIP/Trip.exe
    kNone,         // the navigation software starts the trip player itself
};

// A file a platform takes besides the trip files.
enum class PlatformExtra {
    kNone,
    kTripCer,         // trip.cer in the trip folder
    kVersionDatCopy,  // the device's Data/Version.dat beside the trip folder, duplicated
    kTripSelector,    // TripSelector.exe and TripSelector.cfg in the trip folder's parent
};

struct PlatformLayout {
    Platform platform;
    LauncherKind launcher;  // kHook and kTripProgram by device (LauncherFor)
    PlatformExtra extra;
    // Where the trip folder comes when a card's Trip.ini is looked for (1 first): the first folder
    // that holds one wins. Platforms that share a trip folder share the number.
    int readBackOrder;
    std::string_view tripFolder;  // card-relative, "/" separated
    // Folders made first, in order; platform 22 lists its trip folder here as well.
    std::initializer_list<std::string_view> parents;
    std::string_view tripPlayer;  // the trip player's name in the trip folder; empty: nothing is deployed
};

std::span<const PlatformLayout> PlatformLayouts();

// The layout of a platform; nullptr for a number no catalogue row uses.
const PlatformLayout* FindPlatformLayout(Platform platform);

}  // namespace norvel
