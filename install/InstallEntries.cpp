/*
 * Turns one selection of trip, vehicle and navigation into an ordered list of install entries,
 * each holding its kind, stage, source, destination and the result code to report if it fails.
 * Nothing here touches the card or the Data folder: the small builders fill in plain records, and
 * the stage functions append them to one shared vector. The order of that vector carries meaning:
 * launchers come first, then folders, then the trip files, with Trip.ini at the end. A stage that
 * cannot go on appends a failure entry and returns false, which ends the list there with the
 * earlier entries kept.
 */
#include "install/InstallEntries.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "catalogue/Platform.h"
#include "catalogue/TripPlayer.h"
#include "install/InstallCode.h"
#include "install/TripIni.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

// `name` in the card-relative `folder`.
std::string Under(std::string_view folder, std::string_view name) {
    // Joining as paths lets an empty `folder` yield just the name, and generic_string keeps
    // forward slashes. `name` must be relative: one starting with a slash would replace `folder`
    // instead of being placed in it.
    return (fs::path(std::string(folder)) / fs::path(std::string(name))).generic_string();
}

InstallEntry Folder(InstallStage stage, std::string destination, int code) {
    InstallEntry entry;
    entry.kind = EntryKind::kFolder;
    entry.stage = stage;
    entry.code = code;
    entry.destination = std::move(destination);
    return entry;
}

// Takes no stage, so the entry keeps the default of InstallEntry; a caller building an entry for
// the launcher stage has to set `stage` itself afterwards.
InstallEntry Copy(SourceFolder from, std::string source, std::string destination, int code,
                  EntryKind kind = EntryKind::kCopy) {
    InstallEntry entry;
    entry.kind = kind;
    entry.code = code;
    entry.from = from;
    entry.source = std::move(source);
    entry.destination = std::move(destination);
    return entry;
}

InstallEntry Write(std::string destination, std::string text, int code) {
    InstallEntry entry;
    entry.kind = EntryKind::kWrite;
    entry.code = code;
    entry.destination = std::move(destination);
    entry.text = std::move(text);
    entry.step = "write";
    return entry;
}

// A failure is an entry like the others, so it keeps its place behind the work listed before it
// and carries the code and step to report.
InstallEntry Fail(InstallStage stage, int code, std::string step) {
    InstallEntry entry;
    entry.kind = EntryKind::kFail;
    entry.stage = stage;
    entry.code = code;
    entry.step = std::move(step);
    return entry;
}

// Stage 1: the launcher of the device, when it needs one. False when the installation cannot go on.
bool AddLaunchers(std::vector<InstallEntry>& entries, const Navigation& navigation) {
    const std::optional<LauncherEntry> launcher = LauncherFor(navigation);
    if (!launcher) {
        // A navigation without a launcher record differs from one whose record is of kind kNone:
        // the first ends the list with a failure that has no code (-1), the second adds nothing
        // here and goes on.
        entries.push_back(Fail(InstallStage::kLaunchers, kNoInstallCode, {}));
        return false;
    }
    if (launcher->kind == LauncherKind::kTripProgram) {
        entries.push_back(Folder(InstallStage::kLaunchers, "TRIP", kHostFolderMissing));
        entries.push_back(Copy(SourceFolder::kProcessor, std::string(launcher->launcher), "TRIP/Trip.exe",
                               kLauncherCopy, EntryKind::kTripProgram));
        // Has to follow the push of the copy directly, because back() must still be that entry.
        entries.back().stage = InstallStage::kLaunchers;
    } else if (launcher->kind == LauncherKind::kHook) {
        InstallEntry host =
            Copy(SourceFolder::kProcessor, std::string(launcher->launcher),
                 Under(launcher->hostFolder, launcher->hostProgram), kLauncherCopy, EntryKind::kHostProgram);
        host.stage = InstallStage::kLaunchers;
        // The entry carries the whole launcher record besides its own destination, so whatever
        // handles a kHostProgram entry has the host's details without looking them up again.
        host.launcher = *launcher;
        entries.push_back(std::move(host));
    }
    return true;
}

// Stage 2: the trip folder and the folders it lies in.
bool AddFolders(std::vector<InstallEntry>& entries, const PlatformLayout* layout) {
    if (layout == nullptr) {
        // The launcher entries are already in the list at this point, so this failure comes after
        // them and not in their place.
        entries.push_back(Fail(InstallStage::kFolders, kTargetFolder, "make folder"));
        return false;
    }
    // Parents are listed in the order of the layout table and ahead of the trip folder, so the
    // table has to name an outer folder before the one inside it.
    for (std::string_view parent : layout->parents) {
        entries.push_back(Folder(InstallStage::kFolders, std::string(parent), kParentFolder));
    }
    InstallEntry trip = Folder(InstallStage::kFolders, std::string(layout->tripFolder), kTargetFolder);
    // Differs from the parents in kind as well as in code: a parent reports 25, the trip folder
    // 24.
    trip.kind = EntryKind::kTripFolder;
    entries.push_back(std::move(trip));
    return true;
}

// The USB drivers into `folder`, the old ones taken off the card rather than overwritten.
void AddDrivers(std::vector<InstallEntry>& entries, std::string_view folder) {
    // Pairs of move-aside code and copy code, matched to kUsbDrivers by index: driver 0 gets 12
    // and 13, driver 1 gets 14 and 15. The index is not checked, so a driver added to kUsbDrivers
    // needs its pair here, in the same position.
    static constexpr std::pair<int, int> kCodes[] = {{kCp210xMoveAside, kCp210xCopy},
                                                     {kFtdiMoveAside, kFtdiCopy}};
    for (std::size_t i = 0; i < std::size(kUsbDrivers); ++i) {
        InstallEntry driver = Copy(SourceFolder::kProcessor, std::string(kUsbDrivers[i]),
                                   Under(folder, kUsbDrivers[i]), kCodes[i].second, EntryKind::kDriver);
        driver.moveCode = kCodes[i].first;
        entries.push_back(std::move(driver));
    }
}

// The trip player and the programs that start it: TripInfo.cfg, the ExcLauncher with Theme.dat and
// its second place in apps/extra, the drivers.
void AddPrograms(std::vector<InstallEntry>& entries, const TripType& trip, const Vehicle& vehicle,
                 const Navigation& navigation, std::string_view folder, const TripPlayerNames& player) {
    entries.push_back(
        Copy(SourceFolder::kProcessor, player.source, Under(folder, player.destination), kTripPlayerCopy));
    if (WantsTripInfo(vehicle, navigation)) {
        entries.push_back(Write(Under(folder, "TripInfo.cfg"), "0", 0));  // the trip player copes without it
    }
    const std::optional<ExcLauncherEntry> exc = ExcLauncherFor(navigation.id);
    const bool appsExtra = exc && exc->alsoAppsExtra;
    if (exc) {
        const std::string source(exc->source);
        entries.push_back(Copy(SourceFolder::kProcessor, source, Under(folder, exc->destination), exc->code));
        if (exc->withThemeDat) {
            entries.push_back(
                Copy(SourceFolder::kProcessor, "Theme.dat", Under(folder, "Theme.dat"), kThemeDatCopy));
        }
        if (appsExtra) {
            // The two folders belong to the files stage, not the folders stage, and stand outer
            // first, ahead of the copy that goes into them. That copy reuses the code of the first
            // ExcLauncher, so the code alone does not tell which of the two places failed.
            entries.push_back(Folder(InstallStage::kFiles, "apps", kParentFolder));
            entries.push_back(Folder(InstallStage::kFiles, "apps/extra", kParentFolder));
            entries.push_back(Copy(SourceFolder::kProcessor, source, "apps/extra/Trip.exe", exc->code));
        }
    }
    // Both conditions must hold. With apps/extra in use the drivers are listed twice, four entries
    // in all for the two code pairs, and the second set relies on the folder entries added above.
    if (navigation.link == 0 && trip.id == 1) {
        AddDrivers(entries, folder);
        if (appsExtra) {
            AddDrivers(entries, "apps/extra");
        }
    }
}

// The platform's extra files.
void AddPlatformExtras(std::vector<InstallEntry>& entries, const TripType& trip, const Vehicle& vehicle,
                       const PlatformLayout& layout) {
    // The extras that lie beside the trip folder are built from its parent: a trip folder "A/B"
    // gives "A/Data", and one without a parent gives plain "Data".
    const fs::path parent = fs::path(std::string(layout.tripFolder)).parent_path();
    switch (layout.extra) {
        case PlatformExtra::kTripCer:
            entries.push_back(Copy(SourceFolder::kData, TripCerSource(vehicle, trip),
                                   Under(layout.tripFolder, "trip.cer"), kTripCerCopy));
            break;
        case PlatformExtra::kVersionDatCopy: {
            // The device's Version.dat beside the trip folder is duplicated under the name the head
            // unit's own update looks for.
            const std::string data = (parent / "Data").generic_string();
            // Source and destination are both on the card, so the source is a card-relative path
            // here, not a name within the program's folders. Code 33 is shared with
            // TripSelector.cfg below; a layout has a single `extra`, so one installation never
            // lists both.
            entries.push_back(Copy(SourceFolder::kCard, Under(data, "Version.dat"),
                                   Under(data, "Version - 복사본.dat"), kVersionDatOrSelectorCfg));
            break;
        }
        case PlatformExtra::kTripSelector:
            // A card that already has a selector keeps it, but a fresh card needs one.
            entries.push_back(Copy(SourceFolder::kData, "TripSelector.exe",
                                   Under(parent.generic_string(), "TripSelector.exe"), kTripSelectorCopy,
                                   EntryKind::kCopyIfAbsent));
            // Only the program is kept when present; its configuration is an ordinary write entry.
            // The backslash belongs to the text of the file, unlike the card paths, which use
            // forward slashes.
            entries.push_back(Write(Under(parent.generic_string(), "TripSelector.cfg"), "RUX\\Trip.exe",
                                    kVersionDatOrSelectorCfg));
            break;
        case PlatformExtra::kNone:
            break;
    }
}

// Stage 3: the files of the trip folder, Trip.ini last.
void AddTripFiles(std::vector<InstallEntry>& entries, const TripType& trip, const Vehicle& vehicle,
                  const Navigation& navigation, const PlatformLayout& layout) {
    const TripPlayerNames player = SelectTripPlayer(vehicle, navigation, trip);
    if (player.destination.empty()) {
        // The launcher and folder entries added earlier stay in the list, so such a platform still
        // gets those.
        return;  // this platform takes nothing into its trip folder, not even Trip.ini
    }
    const std::string_view folder = layout.tripFolder;
    AddPrograms(entries, trip, vehicle, navigation, folder, player);
    for (const FileCopy& theme : ThemeLibraries(vehicle, navigation)) {
        entries.push_back(
            Copy(SourceFolder::kProcessor, theme.source, Under(folder, theme.destination), kThemeCopy));
    }
    for (const FileCopy& data : VehicleDataFiles(vehicle, trip)) {
        entries.push_back(
            Copy(SourceFolder::kData, data.source, Under(folder, data.destination), kVehicleDataCopy));
    }
    if (trip.id == 1 && vehicle.traits.copiesRuxVme) {
        entries.push_back(Copy(SourceFolder::kData, "rux.vme", Under(folder, "rux.vme"), kRuxVmeCopy));
    }
    entries.push_back(Copy(SourceFolder::kData, "touch.wav", Under(folder, "touch.wav"), kTouchWavCopy));
    AddPlatformExtras(entries, trip, vehicle, layout);
    entries.push_back(
        Copy(SourceFolder::kData, "TripRecovery.exe", Under(folder, "TripRecovery.exe"), kRecoveryCopy));
    const std::optional<LauncherEntry> launcher = LauncherFor(navigation);
    // The launcher file goes onto the card a second time, under a fixed name in the trip folder,
    // for both the kTripProgram and the kHook kind. The lookup repeats the one in AddLaunchers
    // with the same navigation.
    if (launcher && launcher->kind != LauncherKind::kNone) {
        entries.push_back(Copy(SourceFolder::kProcessor, std::string(launcher->launcher),
                               Under(folder, "AutoLauncher.exe"), kAutoLauncherCopy));
    }
    // The template and its keys are one write: Trip.ini is never on the card without its keys.
    entries.push_back(Copy(SourceFolder::kData, TripIniTemplate(vehicle), Under(folder, kTripIniName),
                           kTripIniCopy, EntryKind::kTripIni));
}

}  // namespace

std::vector<InstallEntry> InstallEntriesFor(const TripType& trip, const Vehicle& vehicle,
                                            const Navigation& navigation) {
    std::vector<InstallEntry> entries;
    if (!AddLaunchers(entries, navigation)) {
        // The list is returned, not dropped: its last entry is the failure that AddLaunchers
        // appended, which is how the caller learns of it.
        return entries;
    }
    const PlatformLayout* layout = FindPlatformLayout(PlatformOf(navigation));
    if (!AddFolders(entries, layout)) {
        return entries;
    }
    // `layout` is not null here, since AddFolders returns false for a null one; the dereference
    // depends on that check staying ahead of it.
    AddTripFiles(entries, trip, vehicle, navigation, *layout);
    return entries;
}

}  // namespace norvel
