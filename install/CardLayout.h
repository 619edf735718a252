// Where things go on a memory card for each navigation platform and device, and which files of the
// program's Data folder they come from. Tables only; the list of an installation's entries
// (InstallEntries.cpp) is made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Platform.h"
#include "install/InstallCode.h"

namespace norvel {

struct LauncherEntry {
    LauncherKind kind = LauncherKind::kNone;
    std::string_view launcher;    // file in the processor folder
    std::string_view hostFolder;  // card-relative
    std::string_view hostProgram;
    std::string_view savedHostProgram;  // empty for kTripProgram
    // The host program counts as the navigation software's own even without version information.
    bool ownWithoutVersion = false;
};

// Launcher of a device. Nothing for the one device of a hooked platform that has no entry: its
// installation cannot go on.
std::optional<LauncherEntry> LauncherFor(const Navigation& navigation);

// Every launcher file name any device may need.
std::vector<std::string_view> AllLauncherFiles();

struct ExcLauncherEntry {
    std::string_view source;              // in the processor folder
    std::string_view destination;         // in the trip folder
    InstallCode code = kExcLauncherCopy;  // when the copy fails
    bool withThemeDat = false;            // Theme.dat follows into the trip folder
    bool alsoAppsExtra = false;           // copied again to apps/extra/Trip.exe, with the drivers
};
std::optional<ExcLauncherEntry> ExcLauncherFor(std::int32_t navigationId);
std::vector<std::string_view> AllExcLauncherFiles();

// Whether the trip folder gets a TripInfo.cfg holding "0": some devices, unless the vehicle is a
// TFT model.
bool WantsTripInfo(const Vehicle& vehicle, const Navigation& navigation);

inline constexpr std::string_view kUsbDrivers[] = {"CP210xVCP.dll", "ftdi_ser.dll"};

struct FileCopy {
    std::string source;       // file name in its Data folder
    std::string destination;  // file name in the trip folder
};

// Theme libraries for a vehicle and device (sources in the processor folder).
std::vector<FileCopy> ThemeLibraries(const Vehicle& vehicle, const Navigation& navigation);

// Vehicle data files for a trip type (sources in Data).
std::vector<FileCopy> VehicleDataFiles(const Vehicle& vehicle, const TripType& trip);

// Source in Data of trip.cer on the platforms that use one.
std::string TripCerSource(const Vehicle& vehicle, const TripType& trip);

}  // namespace norvel
