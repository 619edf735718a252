#include "catalogue/Platform.h"

#include <algorithm>

namespace norvel {

namespace {

constexpr LauncherKind kHook = LauncherKind::kHook;
constexpr LauncherKind kAsTrip = LauncherKind::kTripProgram;
constexpr LauncherKind kNoLauncher = LauncherKind::kNone;
constexpr PlatformExtra kTripCer = PlatformExtra::kTripCer;
constexpr PlatformExtra kVersionDat = PlatformExtra::kVersionDatCopy;
constexpr PlatformExtra kSelector = PlatformExtra::kTripSelector;
constexpr PlatformExtra kNoExtra = PlatformExtra::kNone;

constexpr std::string_view kRuxPlayer = "RUXPlayer.exe";
constexpr std::string_view kTripExe = "Trip.exe";

// clang-format off
const PlatformLayout kPlatforms[] = {
    {Platform{0},  kHook,       kNoExtra,    "RUX",                            {},                                  kRuxPlayer, 1},
    {Platform{1},  kNoLauncher, kNoExtra,    "IBox/TRIP",                      {"IBox"},                            kTripExe, 2},
    {Platform{2},  kNoLauncher, kNoExtra,    "TRIP",                           {},                                  kTripExe, 3},
    {Platform{3},  kNoLauncher, kNoExtra,    "User/TRIP",                      {"User"},                            kTripExe, 4},
    {Platform{5},  kHook,       kNoExtra,    "RUX",                            {},                                  kRuxPlayer, 1},
    {Platform{7},  kNoLauncher, kNoExtra,    "TRIP",                           {},                                  kRuxPlayer, 3},
    {Platform{8},  kNoLauncher, kNoExtra,    "SELVAN",                         {},                                  kTripExe, 5},
    {Platform{9},  kNoLauncher, kNoExtra,    "TRIP",                           {},                                  kTripExe, 3},
    {Platform{10}, kHook,       kNoExtra,    "RUX",                            {},                                  kRuxPlayer, 1},
    {Platform{11}, kNoLauncher, kTripCer,    "APPS/TRIP",                      {"APPS"},                            kTripExe, 6},
    {Platform{12}, kNoLauncher, kVersionDat, "HMS/TRIP",                       {"HMS"},                             kTripExe, 9},
    {Platform{13}, kNoLauncher, kTripCer,    "IBox/TRIP",                      {"IBox"},                            kTripExe, 2},
    {Platform{14}, kAsTrip,     kNoExtra,    "RUX",                            {},                                  kRuxPlayer, 1},
    // The launcher is all this platform gets: nothing goes into its trip folder.
    {Platform{15}, kAsTrip,     kNoExtra,    "TRIP",                           {},                                  "", 3},
    {Platform{16}, kHook,       kNoExtra,    "RUX",                            {},                                  kRuxPlayer, 1},
    {Platform{17}, kNoLauncher, kNoExtra,    "softmanNavi/Data/UserData/TRIP", {"softmanNavi", "softmanNavi/Data", "softmanNavi/Data/UserData"}, kTripExe, 7},
    {Platform{19}, kHook,       kNoExtra,    "RUX",                            {},                                  kTripExe, 1},
    {Platform{20}, kNoLauncher, kSelector,   "TRIP/RUX",                       {"TRIP"},                            kTripExe, 8},
    {Platform{21}, kNoLauncher, kNoExtra,    "TRIP",                           {},                                  kTripExe, 3},
    {Platform{22}, kNoLauncher, kNoExtra,    "TRIP/RUX",                       {"TRIP", "TRIP/RUX"},                kTripExe, 8},
};
// clang-format on

}  // namespace

std::span<const PlatformLayout> PlatformLayouts() {
    return kPlatforms;
}

const PlatformLayout* FindPlatformLayout(Platform platform) {
    const auto* found = std::find_if(std::begin(kPlatforms), std::end(kPlatforms),
                                     [platform](const PlatformLayout& p) { return p.platform == platform; });
    return found == std::end(kPlatforms) ? nullptr : found;
}

}  // namespace norvel
