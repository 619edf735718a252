/*
 * Answers which launcher, theme, data and certificate files a device and vehicle need, from fixed
 * tables and a few rules. The launcher lookups go through their table row by row and take the
 * first row that lists the device id; the two functions that collect all launcher names walk the
 * same tables, so a new row reaches both. The remaining functions choose by vehicle class, flags
 * and trip type. Nothing here touches the card or keeps state: the results are only names for the
 * caller to copy.
 */
#include "install/CardLayout.h"

#include <algorithm>
#include <initializer_list>

#include "catalogue/TripPlayer.h"
#include "catalogue/VehicleClass.h"

namespace norvel {

namespace {

constexpr std::string_view kGiNiBin = "SpeedNavi_GiNi/Bin";

// One row gives several devices the same launcher. The id list does not own its elements; that
// works because the table has static storage and the lists live as long as it does. Devices 802
// and 803 have a row of kind kNone, so LauncherFor answers them from the table and never reaches
// its platform test.
struct DeviceLauncher {
    std::initializer_list<std::int32_t> ids;
    LauncherEntry entry;
};

// clang-format off
const DeviceLauncher kDeviceLaunchers[] = {
    {{5, 8, 9, 12},  {LauncherKind::kHook, "AutoLauncher.exe", "사용자 매뉴얼", "ManualViewer.exe", "ManualViewer_.exe"}},
    {{6},            {LauncherKind::kHook, "AutoLauncher-ACCheck.exe", "사용자 매뉴얼", "ManualViewer.exe", "ManualViewer_.exe"}},
    {{13, 17},       {LauncherKind::kHook, "AutoLauncher.exe", "GPS", "GPS.exe", "GPS_.exe"}},
    {{262, 263, 264, 265, 269}, {LauncherKind::kTripProgram, "HookLauncher-FINE01.exe", "TRIP", "Trip.exe", ""}},
    {{267},          {LauncherKind::kTripProgram, "HookLauncher-FINE02.exe", "TRIP", "Trip.exe", ""}},
    {{514, 521, 522, 523}, {LauncherKind::kHook, "AutoLauncher-CNS01.exe", kGiNiBin, "GiNi_CNS.exe", "GiNi_CNS_.exe"}},
    {{517, 525, 529}, {LauncherKind::kHook, "HookLauncher-CNS01.exe", kGiNiBin, "GiNi_CNS.exe", "GiNi_CNS_.exe"}},
    {{515, 516, 520, 519}, {LauncherKind::kHook, "HookLauncher-CNS01.exe", kGiNiBin, "GiNi_DCNS.exe", "GiNi_DCNS_.exe"}},
    {{530},          {LauncherKind::kHook, "HookLauncher-CNS02.exe", kGiNiBin, "GiNi_DCNS.exe", "GiNi_DCNS_.exe", true}},
    {{524, 531, 533}, {LauncherKind::kHook, "HookLauncher-CNS02.exe", "Atlan/APP", "Atlan.exe", "Atlan_.exe", true}},
    {{526, 527},     {LauncherKind::kHook, "HookLauncher-CNS02.exe", "GNX/Bin", "GNXNaviApp_KR.exe", "GNXNaviApp_KR_.exe", true}},
    {{2560, 2561},   {LauncherKind::kHook, "HookLauncher-CNS01.exe", "softmanNavi/Bin", "softman.exe", "softman_.exe"}},
    {{768, 769, 770, 776, 777, 779, 780, 781, 782, 3846},
                     {LauncherKind::kHook, "HookLauncher-SOC01.exe", kGiNiBin, "GiNi_CSOC.exe", "GiNi_CSOC_.exe"}},
    {{771},          {LauncherKind::kHook, "HookLauncher-SOC01.exe", kGiNiBin, "GiNi_DHMNS.exe", "GiNi_DHMNS_.exe"}},
    {{775},          {LauncherKind::kHook, "HookLauncher-SOC01.exe", kGiNiBin, "GiNi_DSO.exe", "GiNi_DSO_.exe"}},
    {{3842},         {LauncherKind::kHook, "HookLauncher-SOC01.exe", kGiNiBin, "GiNi_CSS.exe", "GiNi_CSS_.exe"}},
    {{1792, 1793, 1794}, {LauncherKind::kHook, "HookLauncher-HSD01.exe", kGiNiBin, "GiNi_CSS.exe", "GiNi_CSS_.exe"}},
    {{2048, 2051, 2052, 2054}, {LauncherKind::kHook, "HookLauncher-HSD01.exe", kGiNiBin, "GiNi_CW.exe", "GiNi_CW_.exe"}},
    {{2049, 2050, 2053, 2055}, {LauncherKind::kHook, "HookLauncher-HSD01.exe", kGiNiBin, "GiNi_DW.exe", "GiNi_DW_.exe"}},
    {{2304, 2308, 2312}, {LauncherKind::kHook, "HookLauncher-HSD01.exe", kGiNiBin, "GiNi_CAV.exe", "GiNi_CAV_.exe"}},
    {{2305, 2314, 2315}, {LauncherKind::kHook, "HookLauncher-HSD01.exe", kGiNiBin, "GiNi_DMU.exe", "GiNi_DMU_.exe"}},
    {{802, 803},     {LauncherKind::kNone, "", "", "", ""}},
};

// Ids are given as ranges with both ends included, so a single device is written with equal ends,
// as in {260, 260}. The ranges of different rows must not overlap, since the first matching row
// wins.
struct DeviceExcLauncher {
    std::initializer_list<IdRange> ids;
    ExcLauncherEntry entry;
};

// The values after the two names are the error code for a failed copy, withThemeDat and
// alsoAppsExtra. Device 262, for example, falls in {262, 264}: ExcLauncher-FINE04.exe is copied as
// ExcLauncher.exe and Theme.dat follows, while 802 sets only the last flag.
const DeviceExcLauncher kExcLaunchers[] = {
    {{{260, 260}},             {"ExcLauncher-FINE01.exe", "Trip.exe", kExcLauncherCopy}},
    {{{261, 261}},             {"ExcLauncher-FINE02.exe", "Trip.exe", kExcLauncherCopy, true}},
    {{{262, 264}},             {"ExcLauncher-FINE04.exe", "ExcLauncher.exe", kExcLauncherCopy, true}},
    {{{265, 265}, {269, 269}}, {"ExcLauncher-FINE05.exe", "ExcLauncher.exe", kExcLauncherCopy}},
    {{{515, 516}, {519, 520}, {529, 529}}, {"ExcLauncher-CNS01.exe", "ExcLauncher.exe", kExcLauncherCnsCopy}},
    {{{517, 517}, {525, 525}, {532, 532}, {534, 536}}, {"ExcLauncher-CNS02.exe", "ExcLauncher.exe", kExcLauncherCnsCopy}},
    {{{768, 771}, {775, 777}, {780, 781}, {3846, 3846}}, {"ExcLauncher-SOC01.exe", "ExcLauncher.exe", kExcLauncherCopy}},
    {{{779, 779}, {782, 782}, {3842, 3842}}, {"ExcLauncher-SOC03.exe", "ExcLauncher.exe", kExcLauncherCopy}},
    {{{802, 803}},             {"ExcLauncher-SOC03.exe", "ExcLauncher.exe", kExcLauncherCopy, false, true}},
    {{{1538, 1538}},           {"ExcLauncher-MOBIDIC.exe", "Trip_K5.exe", kExcLauncherCopy}},
    {{{1792, 1794}, {2048, 2055}, {2304, 2305}, {2308, 2308}, {2312, 2312}, {2314, 2315}},
                               {"ExcLauncher-HSD01.exe", "ExcLauncher.exe", kExcLauncherCopy}},
    {{{2560, 2561}},           {"ExcLauncher-SOFTMAN01.exe", "ExcLauncher.exe", kExcLauncherCopy}},
};
// clang-format on

constexpr std::int32_t kTripInfoDevices[] = {1798, 1799, 2054, 2057, 2059, 2060, 2061, 2063, 2064, 2065, 2066,
                                             2068, 2316, 2317, 2321, 2322, 2323, 2324, 2325, 4099, 4100, 4864,
                                             4865, 4867, 4868, 4869, 4870, 4871, 4872, 5888, 6144};

// Keeps the order of first appearance and skips empty names, such as that of a row without a
// launcher. The views stay valid after the caller returns because the tables are made from string
// literals.
void AddUnique(std::vector<std::string_view>& names, std::string_view name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
    }
}

}  // namespace

// Has three outcomes: the entry of the device's row, nothing when its platform needs a launcher
// but no row lists the device, and an entry of kind kNone when no launcher is needed. Callers must
// keep the last two apart, because only the empty optional means that the installation cannot go
// on.
std::optional<LauncherEntry> LauncherFor(const Navigation& navigation) {
    for (const DeviceLauncher& d : kDeviceLaunchers) {
        if (std::find(d.ids.begin(), d.ids.end(), navigation.id) != d.ids.end()) {
            return d.entry;
        }
    }
    // The platform is asked only for devices without a row. An unknown platform counts as one
    // without a launcher.
    const PlatformLayout* platform = FindPlatformLayout(PlatformOf(navigation));
    if (platform != nullptr && platform->launcher != LauncherKind::kNone) {
        return std::nullopt;  // a launcher platform without an entry for this device
    }
    return LauncherEntry{};
}

// HookLauncher-CNS01.exe, for example, stands in three rows and is returned once.
std::vector<std::string_view> AllLauncherFiles() {
    std::vector<std::string_view> names;
    for (const DeviceLauncher& d : kDeviceLaunchers) {
        AddUnique(names, d.entry.launcher);
    }
    return names;
}

// Independent of LauncherFor: device 521 has a hook launcher there but lies in none of these
// ranges, so it gets nothing here. An empty result means there is no such file to copy, not an
// error.
std::optional<ExcLauncherEntry> ExcLauncherFor(std::int32_t navigationId) {
    for (const DeviceExcLauncher& d : kExcLaunchers) {
        if (InRanges(navigationId, d.ids)) {
            return d.entry;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> AllExcLauncherFiles() {
    std::vector<std::string_view> names;
    for (const DeviceExcLauncher& d : kExcLaunchers) {
        AddUnique(names, d.entry.source);
    }
    return names;
}

bool WantsTripInfo(const Vehicle& vehicle, const Navigation& navigation) {
    // The vehicle class outweighs the device: 2054 is in the list, yet a TFT vehicle with it gets
    // no file.
    if (IsClass(vehicle, VehicleClass::kTft) || IsClass(vehicle, VehicleClass::kTft4)) {
        return false;
    }
    return std::find(std::begin(kTripInfoDevices), std::end(kTripInfoDevices), navigation.id) !=
           std::end(kTripInfoDevices);
}

// The two theme flags are independent, so a vehicle can get no library, Theme.dll alone, the
// Theme01/Theme02 pair, or all three.
std::vector<FileCopy> ThemeLibraries(const Vehicle& vehicle, const Navigation& navigation) {
    // The suffix goes into the source name only; the destination is the same for both variants. A
    // theme named X with variant 1 is read from Theme-X-1024.dll and written as Theme.dll.
    const std::string variant = navigation.themeVariant == 1 ? "-1024" : "";
    std::vector<FileCopy> copies;
    if ((vehicle.themeFlags & kOwnThemeFlag) != 0) {
        copies.push_back({"Theme-" + std::string(vehicle.themeName) + variant + ".dll", "Theme.dll"});
    }
    // The integration flag alone is not enough: the vehicle must also belong to one of these
    // classes.
    const bool integration = IsClass(vehicle, VehicleClass::kHyundaiKiaA) ||
                             IsClass(vehicle, VehicleClass::kHyundaiKiaB) ||
                             IsClass(vehicle, VehicleClass::kCompact);
    if ((vehicle.themeFlags & kIntegrationThemeFlag) != 0 && integration) {
        copies.push_back({"Theme-Integration-Blue" + variant + ".dll", "Theme02.dll"});
        copies.push_back({"Theme-Integration-Red" + variant + ".dll", "Theme01.dll"});
    }
    return copies;
}

// Trip type 1 gets at most one file, rux.bin, chosen by the vehicle's data set; every other type
// gets the pair rux1.bin and rux2.bin, whatever the vehicle.
std::vector<FileCopy> VehicleDataFiles(const Vehicle& vehicle, const TripType& trip) {
    std::vector<FileCopy> copies;
    switch (trip.id) {
        case 1: {
            static constexpr std::string_view kBySet[] = {"rux01.bin",   "rux02.bin",  "rux03.bin",
                                                          "rux04.bin",   "",           "rux_tft.bin",
                                                          "rux_gm2.bin", "rux_sm.bin", "rux_hkc.bin"};
            // dataSet indexes the table directly, so both ends are checked first. Data set 5 picks
            // rux_tft.bin; a negative number, or 9 and above, falls back to rux01.bin. The table's
            // order is therefore part of the catalogue's data and must not change.
            const bool known = vehicle.dataSet >= 0 && vehicle.dataSet < static_cast<int>(std::size(kBySet));
            const std::string_view source = known ? kBySet[vehicle.dataSet] : "rux01.bin";
            // An empty table entry means that this data set gets no rux.bin at all.
            if (!source.empty()) {
                copies.push_back({std::string(source), "rux.bin"});
            }
            break;
        }
        case 5:
            copies.push_back({"rux_e5t_1.bin", "rux1.bin"});
            copies.push_back({"rux_e5t_2.bin", "rux2.bin"});
            break;
        // Any trip type other than 1 and 5 lands here, including ones added later.
        default:
            copies.push_back({"rux_e5_1.bin", "rux1.bin"});
            copies.push_back({"rux_e5_2.bin", "rux2.bin"});
            break;
    }
    return copies;
}

// The tests run from the most specific to the most general: vehicle class, then CAN bus model,
// then trip type. The class test must stay first, or a vehicle of that class with a CAN bus model
// would get the model's file.
std::string TripCerSource(const Vehicle& vehicle, const TripType& trip) {
    if (IsClass(vehicle, VehicleClass::kRenaultSamsung)) {
        return trip.id == 1 ? "ThemeSM.bin" : "ThemeSM-E5.bin";
    }
    // With a CAN bus model the trip type no longer matters: a model named X gives ThemeX-E5.bin
    // for every type.
    if (const std::string_view can = CanBusModel(vehicle); !can.empty()) {
        return "Theme" + std::string(can) + "-E5.bin";
    }
    switch (trip.id) {
        case 1:
            return "Theme.bin";
        case 5:
            return "Theme-E5T.bin";
        default:
            return "Theme-E5.bin";
    }
}

}  // namespace norvel
