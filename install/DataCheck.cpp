#include "install/DataCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "catalogue/ListFill.h"
#include "catalogue/TripPlayer.h"
#include "install/CardLayout.h"
#include "install/TripIni.h"

namespace norvel {

namespace fs = std::filesystem;

std::string ProcessorFolder(const Navigation& navigation) {
    return navigation.cpu != 0 ? "mips" : "arm";
}

std::vector<std::string> DataFilesFor(const TripType& trip, const Vehicle& vehicle,
                                      const Navigation& navigation) {
    std::vector<std::string> files;
    const std::string processor = ProcessorFolder(navigation) + "/";
    const auto add = [&files](std::string file) {
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            files.push_back(std::move(file));
        }
    };

    const std::optional<LauncherEntry> launcher = LauncherFor(navigation);
    if (!launcher) {
        return files;  // the installation stops before it copies anything
    }
    if (launcher->kind != LauncherKind::kNone) {
        add(processor + std::string(launcher->launcher));
    }
    const TripPlayerNames player = SelectTripPlayer(vehicle, navigation, trip);
    if (player.destination.empty()) {
        return files;  // this platform takes nothing into its trip folder
    }
    add(processor + player.source);
    const std::optional<ExcLauncherEntry> exc = ExcLauncherFor(navigation.id);
    if (exc) {
        add(processor + std::string(exc->source));
        if (exc->withThemeDat) {
            add(processor + "Theme.dat");
        }
    }
    if (navigation.link == 0 && trip.id == 1) {
        for (std::string_view driver : kUsbDrivers) {
            add(processor + std::string(driver));
        }
    }
    for (const FileCopy& theme : ThemeLibraries(vehicle, navigation)) {
        add(processor + theme.source);
    }
    for (const FileCopy& data : VehicleDataFiles(vehicle, trip)) {
        add(data.source);
    }
    if (trip.id == 1 && vehicle.traits.copiesRuxVme) {
        add("rux.vme");
    }
    add("touch.wav");
    const PlatformLayout* platform = FindPlatformLayout(PlatformOf(navigation));
    const PlatformExtra extra = platform != nullptr ? platform->extra : PlatformExtra::kNone;
    if (extra == PlatformExtra::kTripCer) {
        add(TripCerSource(vehicle, trip));
    } else if (extra == PlatformExtra::kTripSelector) {
        add("TripSelector.exe");  // a card that already has one keeps it, but a fresh card needs it
    }
    add("TripRecovery.exe");
    add(TripIniTemplate(vehicle));
    return files;
}

const std::vector<std::string>& RequiredDataFiles() {
    static const std::vector<std::string> files = [] {
        std::set<std::string> all;
        ForEachOfferedSelection(
            [&all](const TripType& trip, const Vehicle& vehicle, const Navigation& navigation) {
                for (std::string& file : DataFilesFor(trip, vehicle, navigation)) {
                    all.insert(std::move(file));
                }
            });
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return files;
}

DataFolderCheck CheckDataFolder(const fs::path& appFolder) {
    DataFolderCheck check;
    check.dataFolder = appFolder / "Data";
    for (const std::string& file : RequiredDataFiles()) {
        const fs::path path = check.dataFolder / file;
        struct stat st {};
        const bool present =
            ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
        if (!present) {
            check.missing.push_back(file);
        }
    }
    check.vendorDataMissing = check.missing.size() == RequiredDataFiles().size();
    return check;
}

}  // namespace norvel
