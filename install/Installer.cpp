#include "install/Installer.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "catalogue/TripPlayer.h"
#include "install/CardLayout.h"
#include "install/FilePrimitives.h"
#include "online/VersionInfo.h"
#include "platform/IniFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// Error codes of the steps, by the step that sets them.
enum Code : int {
    kHostFolderMissing = 1,
    kHostProgramMissing = 2,
    kUnclassifiedWithoutSaved = 3,
    kUnclassifiedCopy = 4,
    kHostMove = 5,
    kLauncherCopyAfterMove = 6,
    kLauncherWithoutSaved = 7,
    kLauncherCopy = 8,
    kTripPlayerCopy = 9,
    kCp210xMoveAside = 12,
    kCp210xCopy = 13,
    kFtdiMoveAside = 14,
    kFtdiCopy = 15,
    kThemeCopy = 16,
    kVehicleDataCopy = 18,
    kTouchWavCopy = 19,
    kTripIniCopy = 20,
    kTargetFolder = 24,
    kParentFolder = 25,
    kSavedDelete = 26,
    kSecondMove = 27,
    kRecoveryCopy = 28,
    kAutoLauncherCopy = 29,
    kLauncherMissing = 30,
    kThemeDatCopy = 31,
    kTripCerCopy = 32,
    kVersionDatOrSelectorCfg = 33,
    kRuxVmeCopy = 34,
    kTripSelectorCopy = 35,
};

constexpr std::string_view kAutoLauncherProducts[] = {"Auto Launcher", "Hook Launcher"};

bool IsLauncherProduct(std::string_view product) {
    for (std::string_view p : kAutoLauncherProducts) {
        if (product == p) {
            return true;
        }
    }
    return false;
}

fs::path Join(const fs::path& folder, std::string_view name) {
    return folder / fs::path(std::string(name));
}

}  // namespace

bool InstallEngine::Fail(int code) {
    InstallErrorCode = code;
    return false;
}

void InstallEngine::Report(std::string_view stage, const fs::path& file) {
    current_.stage = std::string(stage);
    current_.file = file;
    if (progress_) {
        progress_(current_);
    }
}

bool InstallEngine::Copy(const fs::path& from, const fs::path& to, int code) {
    Report(current_.stage, to);
    return CopyOver(from, to) || Fail(code);
}

bool InstallEngine::BeginInstallation(const SelectionState& state, const fs::path& appFolder,
                                      const fs::path& driveRoot) {
    // The Install button is only enabled for a complete selection; a trip type is checked here too
    // so that no stage ever works without one.
    const auto inTable = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    if (state.DriveRow < 0 || !inTable(state.VehicleRow, Vehicles().size()) ||
        !inTable(state.NavRow, NavigationDevices().size()) || !inTable(state.TripRow, TripTypes().size()) ||
        !inTable(state.KeyRow, KeyKits().size())) {
        return false;
    }
    vehicle_ = &Vehicles()[state.VehicleRow];
    navigation_ = &NavigationDevices()[state.NavRow];
    trip_ = &TripTypes()[state.TripRow];
    keyKit_ = &KeyKits()[state.KeyRow];
    navIsSerial_ = state.NavIsSerial != 0;
    LauncherSource.clear();
    driveRoot_ = driveRoot;
    dataDir_ = appFolder / "Data";
    sourceDir_ = dataDir_ / (state.NavIsMips != 0 ? "mips" : "arm");
    return true;
}

bool InstallEngine::RunInstallation(const SelectionState& state, const fs::path& appFolder,
                                    const fs::path& driveRoot) {
    if (!BeginInstallation(state, appFolder, driveRoot)) {
        return false;
    }
    current_ = InstallProgress{};
    Report("launchers");
    bool ok = InstallLaunchers(driveRoot, sourceDir_);
    if (ok) {
        Report("folders");
        const std::string targetFolder = PrepareTargetFolder(driveRoot);
        if (!targetFolder.empty()) {
            Report("files");
            ok = DeployTripFiles(sourceDir_, driveRoot / targetFolder);
        } else {
            ok = false;
        }
    }
    // Whatever was written, it goes to the card before the user is told anything: the card may be
    // pulled the moment the message appears.
    Report("flush");
    const bool flushed = SyncFilesystem(driveRoot);
    if (ok && !flushed) {
        return Fail(kFlushFailedCode);
    }
    return ok;
}

bool InstallEngine::InstallLaunchers(const fs::path& driveRoot, const fs::path& sourceDir) {
    const std::optional<LauncherEntry> entry = LauncherFor(*navigation_);
    if (!entry) {
        return false;  // a launcher platform without an entry for this device; no code is set
    }
    if (entry->kind == LauncherKind::kNone) {
        return true;
    }
    LauncherSource = Join(sourceDir, entry->launcher);
    const fs::path& launcher = LauncherSource;

    if (entry->kind == LauncherKind::kTripProgram) {
        const fs::path tripFolder = driveRoot / "TRIP";
        if (!EnsureFolder(tripFolder)) {
            return Fail(kHostFolderMissing);
        }
        if (!Exists(launcher)) {
            return Fail(kLauncherMissing);
        }
        return Copy(launcher, tripFolder / "Trip.exe", kLauncherCopy);
    }

    const fs::path hostFolder = Join(driveRoot, entry->hostFolder);
    const fs::path host = Join(hostFolder, entry->hostProgram);
    const fs::path saved = Join(hostFolder, entry->savedHostProgram);
    if (!Exists(hostFolder)) {
        return Fail(kHostFolderMissing);
    }
    if (!Exists(launcher)) {
        return Fail(kLauncherMissing);
    }
    // A leftover of the navigation software's own updater; it would be started instead of us.
    const fs::path leftover = fs::path(host.string() + "__");
    if (Exists(leftover)) {
        DeleteFile(leftover);
    }
    if (!Exists(host)) {
        return Fail(kHostProgramMissing);
    }

    const VersionStrings version = ReadVersionStrings(host);
    const bool isLauncher = version.ok && IsLauncherProduct(version.ProductName);
    const bool isOwn = (version.ok && !isLauncher) || (!version.ok && entry->ownWithoutVersion);

    if (isOwn) {
        MoveResult moved = MoveNoReplace(host, saved);
        if (moved == MoveResult::kAlreadyExists) {
            // A saved program from an earlier installation makes way for the current one.
            if (!DeleteFile(saved)) {
                return Fail(kSavedDelete);
            }
            moved = MoveNoReplace(host, saved);
            if (moved != MoveResult::kMoved) {
                return Fail(kSecondMove);
            }
        } else if (moved != MoveResult::kMoved) {
            return Fail(kHostMove);
        }
        Report(current_.stage, host);
        return CopyNoReplace(launcher, host) || Fail(kLauncherCopyAfterMove);
    }
    if (isLauncher) {
        if (!Exists(saved)) {
            return Fail(kLauncherWithoutSaved);
        }
        return Copy(launcher, host, kLauncherCopy);
    }
    if (!Exists(saved)) {
        return Fail(kUnclassifiedWithoutSaved);
    }
    return Copy(launcher, host, kUnclassifiedCopy);
}

std::string InstallEngine::PrepareTargetFolder(const fs::path& driveRoot) {
    const std::optional<TargetLayout> layout = TargetLayoutFor(navigation_->platform);
    if (!layout) {
        Fail(kTargetFolder);
        return {};
    }
    for (std::string_view parent : layout->parents) {
        const fs::path folder = Join(driveRoot, parent);
        // An entry that exists, even a file, is left as it is.
        if (!Exists(folder) && !EnsureFolder(folder)) {
            Fail(kParentFolder);
            return {};
        }
    }
    if (!EnsureFolder(Join(driveRoot, layout->folder))) {
        Fail(kTargetFolder);
        return {};
    }
    return std::string(layout->folder);
}

bool InstallEngine::InstallDrivers(const fs::path& sourceDir, const fs::path& folder) {
    struct Driver {
        std::string_view name;
        int moveCode;
        int copyCode;
    };
    static constexpr Driver kDrivers[] = {{kUsbDrivers[0], kCp210xMoveAside, kCp210xCopy},
                                          {kUsbDrivers[1], kFtdiMoveAside, kFtdiCopy}};
    for (const Driver& d : kDrivers) {
        const fs::path onCard = Join(folder, d.name);
        // The old driver is kept off the card rather than overwritten.
        if (Exists(onCard) && !MoveAside(onCard, d.name)) {
            return Fail(d.moveCode);
        }
        if (!Copy(Join(sourceDir, d.name), onCard, d.copyCode)) {
            return false;
        }
    }
    return true;
}

bool InstallEngine::DeployPlatformExtras(const fs::path& targetDir) {
    switch (navigation_->platform) {
        case 11:
        case 13:
            return Copy(Join(dataDir_, TripCerSource(*vehicle_, *trip_)), targetDir / "trip.cer",
                        kTripCerCopy);
        case 12: {
            // The device's Version.dat beside the trip folder is duplicated under the name the head
            // unit's own update looks for.
            const fs::path data = targetDir.parent_path() / "Data";
            return Copy(data / "Version.dat", data / "Version - 복사본.dat", kVersionDatOrSelectorCfg);
        }
        case 20: {
            const fs::path trip = targetDir.parent_path();
            const fs::path selector = trip / "TripSelector.exe";
            if (!Exists(selector) && !Copy(dataDir_ / "TripSelector.exe", selector, kTripSelectorCopy)) {
                return false;
            }
            Report(current_.stage, trip / "TripSelector.cfg");
            return WriteWholeFile(trip / "TripSelector.cfg", "RUX\\Trip.exe") ||
                   Fail(kVersionDatOrSelectorCfg);
        }
        default:
            return true;
    }
}

bool InstallEngine::DeployTripFiles(const fs::path& sourceDir, const fs::path& targetDir) {
    const TripPlayerNames player = SelectTripPlayer(*vehicle_, *navigation_, *trip_);
    if (player.destination.empty()) {
        return true;  // this platform takes nothing into its trip folder, not even Trip.ini
    }
    if (!Copy(Join(sourceDir, player.source), Join(targetDir, player.destination), kTripPlayerCopy)) {
        return false;
    }

    if (WantsTripInfo(*vehicle_, *navigation_)) {
        Report(current_.stage, targetDir / "TripInfo.cfg");
        WriteWholeFile(targetDir / "TripInfo.cfg", "0");  // the trip player copes without it
    }

    const std::optional<ExcLauncherEntry> exc = ExcLauncherFor(navigation_->id);
    if (exc) {
        const fs::path source = Join(sourceDir, exc->source);
        if (!Copy(source, Join(targetDir, exc->destination), exc->code)) {
            return false;
        }
        if (exc->withThemeDat && !Copy(sourceDir / "Theme.dat", targetDir / "Theme.dat", kThemeDatCopy)) {
            return false;
        }
        if (exc->alsoAppsExtra) {
            for (const fs::path& folder : {driveRoot_ / "apps", driveRoot_ / "apps" / "extra"}) {
                if (!Exists(folder) && !EnsureFolder(folder)) {
                    return Fail(kParentFolder);
                }
            }
            if (!Copy(source, driveRoot_ / "apps" / "extra" / "Trip.exe", exc->code)) {
                return false;
            }
        }
    }

    if (navigation_->link == 0 && trip_->id == 1) {
        if (!InstallDrivers(sourceDir, targetDir)) {
            return false;
        }
        if (exc && exc->alsoAppsExtra && !InstallDrivers(sourceDir, driveRoot_ / "apps" / "extra")) {
            return false;
        }
    }

    for (const FileCopy& theme : ThemeLibraries(*vehicle_, *navigation_)) {
        if (!Copy(Join(sourceDir, theme.source), Join(targetDir, theme.destination), kThemeCopy)) {
            return false;
        }
    }
    for (const FileCopy& data : VehicleDataFiles(*vehicle_, *trip_)) {
        if (!Copy(Join(dataDir_, data.source), Join(targetDir, data.destination), kVehicleDataCopy)) {
            return false;
        }
    }
    if (trip_->id == 1 && (vehicle_->id == 56 || vehicle_->id == 57) &&
        !Copy(dataDir_ / "rux.vme", targetDir / "rux.vme", kRuxVmeCopy)) {
        return false;
    }
    if (!Copy(dataDir_ / "touch.wav", targetDir / "touch.wav", kTouchWavCopy)) {
        return false;
    }
    if (!DeployPlatformExtras(targetDir)) {
        return false;
    }
    if (!Copy(dataDir_ / "TripRecovery.exe", targetDir / "TripRecovery.exe", kRecoveryCopy)) {
        return false;
    }
    if (!LauncherSource.empty() && !Copy(LauncherSource, targetDir / "AutoLauncher.exe", kAutoLauncherCopy)) {
        return false;
    }
    const fs::path tripIni = targetDir / "Trip.ini";
    if (!Copy(Join(dataDir_, TripIniTemplate(*vehicle_)), tripIni, kTripIniCopy)) {
        return false;
    }
    // A Trip.ini without its keys would leave the trip computer set up for another car or device.
    return WriteTripIni(tripIni) || Fail(kTripIniCopy);
}

bool InstallEngine::WriteTripIni(const fs::path& tripIni) {
    const bool usbOnE5 = trip_->id >= 2 && trip_->id <= 4 && !navIsSerial_;
    const int com = usbOnE5 ? -1 : navigation_->comPort;
    std::vector<IniWrite> writes{
        {"CONFIG", "COM", std::to_string(com)},
        {"CONFIG", "KEY", std::to_string(keyKit_->keyCode)},
        {"INSTINFO", "INST_RNAVI", std::to_string(navigation_->id)},
        {"INSTINFO", "INST_NAVI", std::to_string(navigation_->baseId)},
        {"INSTINFO", "INST_RCAR", std::to_string(vehicle_->id)},
        {"INSTINFO", "INST_CAR", std::to_string(vehicle_->baseId)},
    };
    if (vehicle_->id == 70 || vehicle_->id == 71) {
        writes.push_back({"CONFIG", "CAR", "3"});
    } else if (vehicle_->id == 78 || vehicle_->id == 79) {
        writes.push_back({"CONFIG", "CAR", "4"});
    }
    writes.push_back({"INSTINFO", "INST_KEY", std::to_string(keyKit_->id)});
    writes.push_back({"INSTINFO", "INST_TRIP", std::to_string(trip_->id)});
    return WritePrivateProfileStrings(writes, tripIni);
}

std::string InstallResultMessage(bool success, int errorCode) {
    if (success) {
        return "정상적으로 설치가 되었습니다.";
    }
    return "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : " +
           std::to_string(errorCode);
}

}  // namespace norvel
