#include "install/DataCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "catalogue/ListFill.h"
#include "catalogue/TripPlayer.h"
#include "install/CardLayout.h"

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
    if (trip.id == 1 && (vehicle.id == 56 || vehicle.id == 57)) {
        add("rux.vme");
    }
    add("touch.wav");
    if (navigation.platform == 11 || navigation.platform == 13) {
        add(TripCerSource(vehicle, trip));
    } else if (navigation.platform == 20) {
        add("TripSelector.exe");  // a card that already has one keeps it, but a fresh card needs it
    }
    add("TripRecovery.exe");
    add(TripIniTemplate(vehicle));
    return files;
}

const std::vector<std::string>& RequiredDataFiles() {
    static const std::vector<std::string> files = [] {
        std::set<std::string> all;
        for (const TripType& trip : TripTypes()) {
            for (const Vehicle& vehicle : Vehicles()) {
                if (IsHeading(vehicle) || !OffersVehicle(trip, vehicle)) {
                    continue;
                }
                for (const Navigation& navigation : NavigationDevices()) {
                    if (IsHeading(navigation) || !OffersNavigation(trip, &vehicle, navigation)) {
                        continue;
                    }
                    for (std::string& file : DataFilesFor(trip, vehicle, navigation)) {
                        all.insert(std::move(file));
                    }
                }
            }
        }
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return files;
}

DataFolderCheck CheckDataFolder(const fs::path& appFolder) {
    DataFolderCheck check;
    check.dataFolder = appFolder / "Data";
    struct stat st {};
    check.folderMissing = ::stat(check.dataFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
    for (const std::string& file : RequiredDataFiles()) {
        const fs::path path = check.dataFolder / file;
        const bool present = !check.folderMissing && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                             ::access(path.c_str(), R_OK) == 0;
        if (!present) {
            check.missing.push_back(file);
        }
    }
    return check;
}

}  // namespace norvel
