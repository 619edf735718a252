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
    {Platform{0},  "RUX",                            {},                                  kHook,        kRuxPlayer, kNoExtra},
    {Platform{1},  "IBox/TRIP",                      {"IBox"},                            kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{2},  "TRIP",                           {},                                  kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{3},  "User/TRIP",                      {"User"},                            kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{5},  "RUX",                            {},                                  kHook,        kRuxPlayer, kNoExtra},
    {Platform{7},  "TRIP",                           {},                                  kNoLauncher,  kRuxPlayer, kNoExtra},
    {Platform{8},  "SELVAN",                         {},                                  kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{9},  "TRIP",                           {},                                  kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{10}, "RUX",                            {},                                  kHook,        kRuxPlayer, kNoExtra},
    {Platform{11}, "APPS/TRIP",                      {"APPS"},                            kNoLauncher,  kTripExe,   kTripCer},
    {Platform{12}, "HMS/TRIP",                       {"HMS"},                             kNoLauncher,  kTripExe,   kVersionDat},
    {Platform{13}, "IBox/TRIP",                      {"IBox"},                            kNoLauncher,  kTripExe,   kTripCer},
    {Platform{14}, "RUX",                            {},                                  kAsTrip,      kRuxPlayer, kNoExtra},
    // The launcher is all this platform gets: nothing goes into its trip folder.
    {Platform{15}, "TRIP",                           {},                                  kAsTrip,      "",         kNoExtra},
    {Platform{16}, "RUX",                            {},                                  kHook,        kRuxPlayer, kNoExtra},
    {Platform{17}, "softmanNavi/Data/UserData/TRIP",
                   {"softmanNavi", "softmanNavi/Data", "softmanNavi/Data/UserData"},        kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{19}, "RUX",                            {},                                  kHook,        kTripExe,   kNoExtra},
    {Platform{20}, "TRIP/RUX",                       {"TRIP"},                            kNoLauncher,  kTripExe,   kSelector},
    {Platform{21}, "TRIP",                           {},                                  kNoLauncher,  kTripExe,   kNoExtra},
    {Platform{22}, "TRIP/RUX",                       {"TRIP", "TRIP/RUX"},                kNoLauncher,  kTripExe,   kNoExtra},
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
