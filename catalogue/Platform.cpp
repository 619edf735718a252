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
    {Platform{0},  kHook,       kNoExtra,    1,  "RUX",                            {},                                  kRuxPlayer},
    {Platform{1},  kNoLauncher, kNoExtra,    2,  "IBox/TRIP",                      {"IBox"},                            kTripExe},
    {Platform{2},  kNoLauncher, kNoExtra,    3,  "TRIP",                           {},                                  kTripExe},
    {Platform{3},  kNoLauncher, kNoExtra,    4,  "User/TRIP",                      {"User"},                            kTripExe},
    {Platform{5},  kHook,       kNoExtra,    1,  "RUX",                            {},                                  kRuxPlayer},
    {Platform{7},  kNoLauncher, kNoExtra,    3,  "TRIP",                           {},                                  kRuxPlayer},
    {Platform{8},  kNoLauncher, kNoExtra,    5,  "SELVAN",                         {},                                  kTripExe},
    {Platform{9},  kNoLauncher, kNoExtra,    3,  "TRIP",                           {},                                  kTripExe},
    {Platform{10}, kHook,       kNoExtra,    1,  "RUX",                            {},                                  kRuxPlayer},
    {Platform{11}, kNoLauncher, kTripCer,    6,  "APPS/TRIP",                      {"APPS"},                            kTripExe},
    {Platform{12}, kNoLauncher, kVersionDat, 9,  "HMS/TRIP",                       {"HMS"},                             kTripExe},
    {Platform{13}, kNoLauncher, kTripCer,    2,  "IBox/TRIP",                      {"IBox"},                            kTripExe},
    {Platform{14}, kAsTrip,     kNoExtra,    1,  "RUX",                            {},                                  kRuxPlayer},
    // The launcher is all this platform gets: nothing goes into its trip folder.
    {Platform{15}, kAsTrip,     kNoExtra,    3,  "TRIP",                           {},                                  ""},
    {Platform{16}, kHook,       kNoExtra,    1,  "RUX",                            {},                                  kRuxPlayer},
    {Platform{17}, kNoLauncher, kNoExtra,    7,  "softmanNavi/Data/UserData/TRIP", {"softmanNavi", "softmanNavi/Data", "softmanNavi/Data/UserData"}, kTripExe},
    {Platform{19}, kHook,       kNoExtra,    1,  "RUX",                            {},                                  kTripExe},
    {Platform{20}, kNoLauncher, kSelector,   8,  "TRIP/RUX",                       {"TRIP"},                            kTripExe},
    {Platform{21}, kNoLauncher, kNoExtra,    3,  "TRIP",                           {},                                  kTripExe},
    {Platform{22}, kNoLauncher, kNoExtra,    8,  "TRIP/RUX",                       {"TRIP", "TRIP/RUX"},                kTripExe},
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
