#include "install/Installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include "catalogue/TripPlayer.h"
#include "formats/VersionInfo.h"
#include "install/CardLayout.h"
#include "install/FilePrimitives.h"
#include "install/TripIni.h"
#include "platform/IniFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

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

// Far more than any driver: a larger file where a driver is expected is not moved off the card.
constexpr std::uint64_t kMaxDriverSize = 16 << 20;

// What overwriting `old` in place with `size` bytes allocates besides the clusters it holds; nothing
// when it may not be overwritten so. A file whose blocks cover its bytes holds its clusters; a
// sparse one may need a cluster for each of its holes.
std::optional<std::uint64_t> InPlaceAdds(bool exists, bool regular, std::uint64_t links,
                                         std::uint64_t oldSize, std::uint64_t oldBlocks, std::uint64_t size,
                                         std::uint64_t cluster, bool replace) {
    if (!replace || !exists || !regular || links != 1) {
        return std::nullopt;
    }
    const std::uint64_t held = oldBlocks >= oldSize ? RoundUp(oldSize, cluster) : 0;
    const std::uint64_t needed = RoundUp(size, cluster);
    return needed > held ? needed - held : 0;
}

// Bytes of FAT or exFAT directory entries a name takes, at most: the short entry, the stream or
// checksum entry, and a long-name entry per 13 characters (a UTF-8 byte counts as a character).
std::uint64_t DirectoryEntryBytes(std::size_t nameLength) {
    return 32 * (2 + (nameLength + 12) / 13);
}

// The hidden name a copy is written under beside its destination: "." NAME ".XXXXXX.norvel-tmp".
constexpr std::size_t kTempNameExtra = 1 + 1 + 6 + 11;

bool NoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::string Key(const fs::path& path) {
    return path.lexically_normal().string();
}

// `file`, relative to `dataDir`, when it lies there and is no regular file: the vendor's Data folder
// lacks it. Empty otherwise.
fs::path MissingDataFile(const fs::path& dataDir, const fs::path& file) {
    const fs::path relative = file.lexically_relative(dataDir);
    if (dataDir.empty() || relative.empty() || *relative.begin() == "..") {
        return {};
    }
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? fs::path() : relative;
}

}  // namespace

std::string_view InstallStageName(InstallStage stage) {
    switch (stage) {
        case InstallStage::kLaunchers:
            return "launchers";
        case InstallStage::kFolders:
            return "folders";
        case InstallStage::kFiles:
            return "files";
        case InstallStage::kFlush:
            return "flush";
        case InstallStage::kVerify:
            return "verify";
    }
    return "";
}

std::string_view CardOpName(CardOpKind kind) {
    switch (kind) {
        case CardOpKind::kMkdir:
            return "mkdir";
        case CardOpKind::kMove:
            return "move";
        case CardOpKind::kCopy:
            return "copy";
        case CardOpKind::kWrite:
            return "write";
        case CardOpKind::kDelete:
            return "delete";
    }
    return "";
}

// A copy or write whose temporary file is on the card, waiting to be renamed into place.
struct InstallEngine::Prepared {
    std::size_t op = 0;
    PreparedFile file;
};

// ---- Planning -------------------------------------------------------------------------------

void InstallEngine::StartPlan() {
    plan_ = InstallPlan{};
    plan_.selectionComplete = true;
    entries_.clear();
    directoriesInClusters_ = false;
    if (const std::optional<CardSpace> space = FreeSpace(card_)) {
        plan_.spaceKnown = true;
        plan_.bytesFree = space->freeBytes;
        plan_.clusterBytes = space->clusterBytes;
        directoriesInClusters_ = space->fuse;
    }
}

InstallEngine::Entry InstallEngine::Look(const fs::path& path) {
    const auto it = entries_.find(Key(path));
    if (it != entries_.end()) {
        return it->second;
    }
    Entry entry;
    struct stat st {};
    const bool onCard = card_.Relative(path).has_value();
    if (onCard ? StatOnCard(card_, path, st) : (!path.empty() && ::stat(path.c_str(), &st) == 0)) {
        entry.exists = true;
        entry.folder = S_ISDIR(st.st_mode);
        entry.regular = S_ISREG(st.st_mode);
        entry.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.blocks = static_cast<std::uint64_t>(st.st_blocks) * 512;
        entry.links = static_cast<std::uint64_t>(st.st_nlink);
    } else if (!onCard && path.empty()) {
        errno = ENOENT;
    }
    return entry;
}

void InstallEngine::Put(const fs::path& path, const Entry& entry) {
    entries_[Key(path)] = entry;
}

bool InstallEngine::PlanFail(int code, std::string_view step, const fs::path& file, const fs::path& source,
                             int error) {
    plan_.failsAtEnd = true;
    plan_.failCode = code;
    plan_.failStep = std::string(step);
    plan_.failFile = file;
    plan_.failSource = source;
    plan_.failErrno = error;
    return false;
}

CardOp& InstallEngine::AddOp(CardOpKind kind, std::string_view step, int code, const fs::path& path,
                             const fs::path& source) {
    CardOp op;
    op.kind = kind;
    op.stage = planStage_;
    op.step = std::string(step);
    op.code = code;
    op.path = path;
    op.source = source;
    plan_.ops.push_back(std::move(op));
    return plan_.ops.back();
}

bool InstallEngine::PlanFolder(const fs::path& folder, int code) {
    // An entry that exists, even a file, counts as made.
    if (Look(folder).exists) {
        return true;
    }
    const fs::path parent = folder.parent_path();
    const bool parentIsRoot = card_.Relative(parent) == fs::path(".");
    if (!card_.IsOpen() || (!parentIsRoot && !Look(parent).folder)) {
        return PlanFail(code, "make folder", folder, {}, card_.IsOpen() ? ENOTDIR : ENOENT);
    }
    CardOp& op = AddOp(CardOpKind::kMkdir, "make folder", code, folder);
    op.added = plan_.clusterBytes;  // a new folder takes a cluster on FAT
    Entry made;
    made.exists = made.folder = true;
    Put(folder, made);
    return true;
}

// Whether `path` may take a new file: in a folder, and free or (with `replace`) a writable regular
// file; the reason when not.
int InstallEngine::RefusedDestination(const Entry& parent, bool parentIsRoot, const Entry& entry,
                                      bool replace) {
    if (!parentIsRoot && !parent.folder) {
        return parent.exists ? ENOTDIR : ENOENT;
    }
    if (!entry.exists) {
        return 0;
    }
    if (!replace) {
        return EEXIST;
    }
    if (entry.folder) {
        return EISDIR;
    }
    if (!entry.regular) {
        return EINVAL;
    }
    return entry.readOnly ? EACCES : 0;
}

bool InstallEngine::PlanCopy(const fs::path& from, const fs::path& to, int code, bool replace,
                             bool afterMove) {
    const Entry source = Look(from);
    if (!source.regular) {
        return PlanFail(code, "copy", to, from, source.exists ? (source.folder ? EISDIR : EINVAL) : ENOENT);
    }
    const fs::path parent = to.parent_path();
    const bool parentIsRoot = card_.Relative(parent) == fs::path(".");
    const Entry old = Look(to);
    if (const int refused = RefusedDestination(Look(parent), parentIsRoot && card_.IsOpen(), old, replace)) {
        return PlanFail(code, "copy", to, from, refused);
    }
    CardOp& op = AddOp(CardOpKind::kCopy, "copy", code, to, from);
    op.replace = replace;
    op.afterMove = afterMove;
    op.bytes = source.size;
    op.added = RoundUp(source.size, plan_.clusterBytes);
    op.freed = old.exists && old.links == 1 ? old.blocks : 0;
    op.inPlaceAdds = InPlaceAdds(old.exists, old.regular, old.links, old.size, old.blocks, source.size,
                                 plan_.clusterBytes, replace && !afterMove);
    plan_.bytesToCopy += source.size;
    Entry made;
    made.exists = made.regular = true;
    made.size = source.size;
    made.blocks = op.added;
    Put(to, made);
    return true;
}

bool InstallEngine::PlanWrite(const fs::path& file, std::string text, int code, const std::string& step,
                              const fs::path& source) {
    const fs::path parent = file.parent_path();
    const bool parentIsRoot = card_.Relative(parent) == fs::path(".");
    const Entry old = Look(file);
    if (const int refused = RefusedDestination(Look(parent), parentIsRoot && card_.IsOpen(), old, true)) {
        // A file whose failure is ignored is left out of the plan.
        return code == 0 || PlanFail(code, step, file, source, refused);
    }
    CardOp& op = AddOp(CardOpKind::kWrite, step, code, file, source);
    op.bytes = text.size();
    op.added = RoundUp(text.size(), plan_.clusterBytes);
    op.freed = old.exists && old.links == 1 ? old.blocks : 0;
    op.inPlaceAdds = InPlaceAdds(old.exists, old.regular, old.links, old.size, old.blocks, text.size(),
                                 plan_.clusterBytes, true);
    op.text = std::move(text);
    plan_.bytesToCopy += op.bytes;
    Entry made;
    made.exists = made.regular = true;
    made.size = op.bytes;
    made.blocks = op.added;
    Put(file, made);
    return true;
}

bool InstallEngine::PlanDelete(const fs::path& file, int code) {
    const Entry old = Look(file);
    if (!old.regular || old.readOnly) {
        return code == 0 ||
               PlanFail(code, "delete", file, {}, old.regular ? EACCES : (old.folder ? EISDIR : EINVAL));
    }
    CardOp& op = AddOp(CardOpKind::kDelete, "delete", code, file);
    op.freed = old.links == 1 ? old.blocks : 0;
    Put(file, Entry{});
    return true;
}

bool InstallEngine::PlanMoveAside(const fs::path& file, int code) {
    const Entry old = Look(file);
    if (!old.regular) {
        return PlanFail(code, "move aside", file, {}, old.folder ? EISDIR : EINVAL);
    }
    // Moved off the card means copied off it: nothing the size of no driver is.
    if (old.size > kMaxDriverSize) {
        return PlanFail(code, "move aside", file, {}, EFBIG);
    }
    CardOp& op = AddOp(CardOpKind::kMove, "move aside", code, file, file);
    op.offCard = true;
    op.freed = old.links == 1 ? old.blocks : 0;
    Put(file, Entry{});
    return true;
}

bool InstallEngine::PlanLaunchers() {
    planStage_ = InstallStage::kLaunchers;
    const std::optional<LauncherEntry> entry = LauncherFor(*navigation_);
    if (!entry) {
        return PlanFail(kNoInstallCode, {},
                        {});  // a launcher platform without an entry for this device; no code
    }
    if (entry->kind == LauncherKind::kNone) {
        return true;
    }
    launcherSource = Join(sourceDir_, entry->launcher);
    const fs::path& launcher = launcherSource;

    if (entry->kind == LauncherKind::kTripProgram) {
        const fs::path tripFolder = driveRoot_ / "TRIP";
        if (!PlanFolder(tripFolder, kHostFolderMissing)) {
            return false;
        }
        if (!Look(launcher).exists) {
            return PlanFail(kLauncherMissing, "look for", launcher, {}, ENOENT);
        }
        return PlanCopy(launcher, tripFolder / "Trip.exe", kLauncherCopy);
    }

    const fs::path hostFolder = Join(driveRoot_, entry->hostFolder);
    const fs::path host = Join(hostFolder, entry->hostProgram);
    const fs::path saved = Join(hostFolder, entry->savedHostProgram);
    if (!Look(hostFolder).exists) {
        return PlanFail(kHostFolderMissing, "look for", hostFolder, {}, ENOENT);
    }
    if (!Look(launcher).exists) {
        return PlanFail(kLauncherMissing, "look for", launcher, {}, ENOENT);
    }
    // A leftover of the navigation software's own updater; it would be started instead of us.
    const fs::path leftover = fs::path(host.string() + "__");
    if (Look(leftover).exists) {
        PlanDelete(leftover, 0);
    }
    const Entry hostEntry = Look(host);
    if (!hostEntry.exists) {
        // What a kill, a power cut or an older version left between moving the program aside and
        // putting the launcher in its place: the launcher goes there now.
        if (Look(saved).regular) {
            return PlanCopy(launcher, host, kLauncherCopyAfterMove, false);
        }
        return PlanFail(kHostProgramMissing, "look for", host, {}, ENOENT);
    }

    // The program is read through the card's descriptor after its type was looked at, so neither a
    // link nor a device node there is followed or opened.
    const int hostFd = OpenCardFile(card_, host);
    const VersionStrings version = ReadVersionStringsFrom(hostFd);
    if (hostFd >= 0) {
        ::close(hostFd);
    }
    const bool isLauncher = version.ok && IsLauncherProduct(version.productName);
    const bool isOwn = (version.ok && !isLauncher) || (!version.ok && entry->ownWithoutVersion);

    if (isOwn) {
        // A launcher that cannot be read, or a program it may not replace, fails before anything
        // changes, and the program stays in place.
        if (!Look(launcher).regular) {
            return PlanFail(kLauncherCopyAfterMove, "copy", host, launcher, EISDIR);
        }
        if (hostEntry.readOnly || !hostEntry.regular) {
            return PlanFail(kLauncherCopyAfterMove, "copy", host, launcher,
                            hostEntry.regular ? EACCES : EINVAL);
        }
        int copyCode = kHostMove;
        if (Look(saved).exists) {
            // A saved program from an earlier installation makes way for the current one.
            if (!PlanDelete(saved, kSavedDelete)) {
                return false;
            }
            copyCode = kSecondMove;
        }
        // The program is copied to its saved name and the launcher then renamed over it in one
        // step, so that the name the head unit starts always holds the one or the other, whatever
        // flush a pulled card or a power cut cuts short.
        return PlanCopy(host, saved, copyCode, false) &&
               PlanCopy(launcher, host, kLauncherCopyAfterMove, true, true);
    }
    if (isLauncher) {
        if (!Look(saved).exists) {
            return PlanFail(kLauncherWithoutSaved, "look for", saved, {}, ENOENT);
        }
        return PlanCopy(launcher, host, kLauncherCopy);
    }
    if (!Look(saved).exists) {
        return PlanFail(kUnclassifiedWithoutSaved, "look for", saved, {}, ENOENT);
    }
    return PlanCopy(launcher, host, kUnclassifiedCopy);
}

bool InstallEngine::PlanTargetFolder() {
    planStage_ = InstallStage::kFolders;
    const PlatformLayout* layout = FindPlatformLayout(PlatformOf(*navigation_));
    if (layout == nullptr) {
        return PlanFail(kTargetFolder, "make folder", driveRoot_);
    }
    for (std::string_view parent : layout->parents) {
        if (!PlanFolder(Join(driveRoot_, parent), kParentFolder)) {
            return false;
        }
    }
    if (!PlanFolder(Join(driveRoot_, layout->tripFolder), kTargetFolder)) {
        return false;
    }
    plan_.targetFolder = std::string(layout->tripFolder);
    return true;
}

bool InstallEngine::PlanDrivers(const fs::path& folder) {
    struct Driver {
        std::string_view name;
        int moveCode;
        int copyCode;
    };
    static constexpr Driver kDrivers[] = {{kUsbDrivers[0], kCp210xMoveAside, kCp210xCopy},
                                          {kUsbDrivers[1], kFtdiMoveAside, kFtdiCopy}};
    for (const Driver& d : kDrivers) {
        const fs::path onCard = Join(folder, d.name);
        // The old driver is taken off the card rather than overwritten.
        if (Look(onCard).exists && !PlanMoveAside(onCard, d.moveCode)) {
            return false;
        }
        if (!PlanCopy(Join(sourceDir_, d.name), onCard, d.copyCode)) {
            return false;
        }
    }
    return true;
}

bool InstallEngine::PlanPlatformExtras(const fs::path& targetDir) {
    const PlatformLayout* layout = FindPlatformLayout(PlatformOf(*navigation_));
    switch (layout != nullptr ? layout->extra : PlatformExtra::kNone) {
        case PlatformExtra::kTripCer:
            return PlanCopy(Join(dataDir_, TripCerSource(*vehicle_, *trip_)), targetDir / "trip.cer",
                            kTripCerCopy);
        case PlatformExtra::kVersionDatCopy: {
            // The device's Version.dat beside the trip folder is duplicated under the name the head
            // unit's own update looks for.
            const fs::path data = targetDir.parent_path() / "Data";
            return PlanCopy(data / "Version.dat", data / "Version - 복사본.dat", kVersionDatOrSelectorCfg);
        }
        case PlatformExtra::kTripSelector: {
            const fs::path trip = targetDir.parent_path();
            const fs::path selector = trip / "TripSelector.exe";
            if (!Look(selector).exists &&
                !PlanCopy(dataDir_ / "TripSelector.exe", selector, kTripSelectorCopy)) {
                return false;
            }
            return PlanWrite(trip / "TripSelector.cfg", "RUX\\Trip.exe", kVersionDatOrSelectorCfg, "write");
        }
        case PlatformExtra::kNone:
            return true;
    }
    return true;
}

bool InstallEngine::PlanTripIni(const fs::path& tripIni) {
    // The template and its keys are one write: Trip.ini is never on the card without its keys.
    const fs::path source = Join(dataDir_, TripIniTemplate(*vehicle_));
    const Entry entry = Look(source);
    std::optional<std::string> bytes;
    if (entry.regular && entry.size <= kMaxTripIniSize) {
        bytes = ReadCardFile(card_, source, kMaxTripIniSize);
    }
    if (!bytes) {
        return PlanFail(kTripIniCopy, "copy", tripIni, source, entry.regular ? EFBIG : ENOENT);
    }
    IniEditResult edit =
        ApplyIniWrites(*bytes, TripIniWrites(*trip_, *vehicle_, *navigation_, *keyKit_, navIsSerial_));
    // A Trip.ini without its keys would leave the trip computer set up for another car or device.
    if (!edit.allApplied) {
        return PlanFail(kTripIniCopy, "write keys", tripIni, source, EINVAL);
    }
    return PlanWrite(tripIni, std::move(edit.bytes), kTripIniCopy, "copy", source);
}

bool InstallEngine::PlanTripFiles(const fs::path& targetDir) {
    planStage_ = InstallStage::kFiles;
    const fs::path& sourceDir = sourceDir_;
    const TripPlayerNames player = SelectTripPlayer(*vehicle_, *navigation_, *trip_);
    if (player.destination.empty()) {
        return true;  // this platform takes nothing into its trip folder, not even Trip.ini
    }
    if (!PlanCopy(Join(sourceDir, player.source), Join(targetDir, player.destination), kTripPlayerCopy)) {
        return false;
    }
    if (WantsTripInfo(*vehicle_, *navigation_)) {
        PlanWrite(targetDir / "TripInfo.cfg", "0", 0, "write");  // the trip player copes without it
    }
    const std::optional<ExcLauncherEntry> exc = ExcLauncherFor(navigation_->id);
    if (exc) {
        const fs::path source = Join(sourceDir, exc->source);
        if (!PlanCopy(source, Join(targetDir, exc->destination), exc->code)) {
            return false;
        }
        if (exc->withThemeDat && !PlanCopy(sourceDir / "Theme.dat", targetDir / "Theme.dat", kThemeDatCopy)) {
            return false;
        }
        if (exc->alsoAppsExtra) {
            for (const fs::path& folder : {driveRoot_ / "apps", driveRoot_ / "apps" / "extra"}) {
                if (!PlanFolder(folder, kParentFolder)) {
                    return false;
                }
            }
            if (!PlanCopy(source, driveRoot_ / "apps" / "extra" / "Trip.exe", exc->code)) {
                return false;
            }
        }
    }
    if (navigation_->link == 0 && trip_->id == 1) {
        if (!PlanDrivers(targetDir)) {
            return false;
        }
        if (exc && exc->alsoAppsExtra && !PlanDrivers(driveRoot_ / "apps" / "extra")) {
            return false;
        }
    }
    for (const FileCopy& theme : ThemeLibraries(*vehicle_, *navigation_)) {
        if (!PlanCopy(Join(sourceDir, theme.source), Join(targetDir, theme.destination), kThemeCopy)) {
            return false;
        }
    }
    for (const FileCopy& data : VehicleDataFiles(*vehicle_, *trip_)) {
        if (!PlanCopy(Join(dataDir_, data.source), Join(targetDir, data.destination), kVehicleDataCopy)) {
            return false;
        }
    }
    if (trip_->id == 1 && vehicle_->traits.copiesRuxVme &&
        !PlanCopy(dataDir_ / "rux.vme", targetDir / "rux.vme", kRuxVmeCopy)) {
        return false;
    }
    if (!PlanCopy(dataDir_ / "touch.wav", targetDir / "touch.wav", kTouchWavCopy)) {
        return false;
    }
    if (!PlanPlatformExtras(targetDir)) {
        return false;
    }
    if (!PlanCopy(dataDir_ / "TripRecovery.exe", targetDir / "TripRecovery.exe", kRecoveryCopy)) {
        return false;
    }
    if (!launcherSource.empty() &&
        !PlanCopy(launcherSource, targetDir / "AutoLauncher.exe", kAutoLauncherCopy)) {
        return false;
    }
    return PlanTripIni(Join(targetDir, kTripIniName));
}

// The card's space as the executor uses it, op by op, from the card as it was read: a folder is
// made, a file deleted or moved off the card at once; a copy or write takes its clusters beside the
// file it replaces, which gives its own back only when the batch goes into place (at the end, or
// before an op marked commitBefore); the navigation program's saved copy and the launcher go into
// place together, right away. Where folders grow by clusters, every cluster's worth of new entries
// beyond a folder's first counts a cluster.
//
// Without `free`: the peak, every copy beside its old file. With it: the copies that do not fit
// are placed in batches, and failing that overwritten in place, as marked in `ops`; nothing when
// even that does not fit.
std::optional<std::uint64_t> InstallEngine::SimulateSpace(std::optional<std::uint64_t> free,
                                                          std::vector<CardOp>& ops) const {
    const auto cluster = static_cast<std::int64_t>(plan_.clusterBytes);
    std::int64_t used = 0;
    std::int64_t peak = 0;
    std::int64_t pendingFreed = 0;
    std::map<std::string, std::uint64_t> entryBytes;  // entries added per folder
    const auto clustersOf = [&](std::uint64_t bytes) {
        return static_cast<std::int64_t>((bytes + plan_.clusterBytes - 1) / plan_.clusterBytes);
    };
    // The clusters the folder of `file` grows by for its temporary name and, when `named`, its own.
    const auto entries = [&](const fs::path& file, bool temp, bool named, bool take) -> std::int64_t {
        if (!directoriesInClusters_) {
            return 0;
        }
        const std::size_t length = file.filename().string().size();
        const std::uint64_t before = entryBytes[Key(file.parent_path())];
        const std::uint64_t after = before + (temp ? DirectoryEntryBytes(length + kTempNameExtra) : 0) +
                                    (named ? DirectoryEntryBytes(length) : 0);
        if (take) {
            entryBytes[Key(file.parent_path())] = after;
        }
        // The first cluster is the one a new folder was counted with, or an old folder's own, whose
        // entries of earlier installations are free again.
        const auto beyondFirst = [&](std::uint64_t bytes) {
            return std::max<std::int64_t>(clustersOf(bytes) - 1, 0);
        };
        return (beyondFirst(after) - beyondFirst(before)) * cluster;
    };
    const auto fits = [&](std::int64_t more) {
        return !free || used + more <= static_cast<std::int64_t>(*free);
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        CardOp& op = ops[i];
        op.commitBefore = false;
        op.inPlace = false;
        switch (op.kind) {
            case CardOpKind::kMkdir: {
                const std::int64_t more =
                    static_cast<std::int64_t>(op.added) + entries(op.path, false, true, true);
                if (!fits(more)) {
                    return std::nullopt;
                }
                used += more;
                break;
            }
            case CardOpKind::kDelete:
            case CardOpKind::kMove:
                used -= static_cast<std::int64_t>(op.freed);
                break;
            case CardOpKind::kCopy:
            case CardOpKind::kWrite: {
                if (i + 1 < ops.size() && ops[i + 1].afterMove) {
                    CardOp& launcher = ops[i + 1];
                    launcher.commitBefore = launcher.inPlace = false;
                    const std::int64_t more = static_cast<std::int64_t>(op.added + launcher.added) +
                                              entries(op.path, true, true, true) +
                                              entries(launcher.path, true, false, true);
                    if (!fits(more)) {
                        return std::nullopt;
                    }
                    used += more;
                    peak = std::max(peak, used);
                    used -= static_cast<std::int64_t>(launcher.freed);
                    ++i;
                    break;
                }
                const bool named = !op.inPlaceAdds.has_value();
                std::int64_t more =
                    static_cast<std::int64_t>(op.added) + entries(op.path, true, named, false);
                if (!fits(more) && pendingFreed > 0) {
                    op.commitBefore = true;
                    used -= pendingFreed;
                    pendingFreed = 0;
                }
                if (!fits(more) && op.inPlaceAdds) {
                    op.inPlace = true;
                    more = static_cast<std::int64_t>(*op.inPlaceAdds);
                } else {
                    entries(op.path, true, named, true);
                    pendingFreed += static_cast<std::int64_t>(op.freed);
                }
                if (!fits(more)) {
                    return std::nullopt;
                }
                used += more;
                break;
            }
        }
        peak = std::max(peak, used);
    }
    return static_cast<std::uint64_t>(peak);
}

void InstallEngine::CountSpace() {
    plan_.bytesNeeded = SimulateSpace(std::nullopt, plan_.ops).value_or(0);
    plan_.fitsInBatches = false;
    if (plan_.spaceKnown && plan_.bytesNeeded > plan_.bytesFree) {
        std::vector<CardOp> batched = plan_.ops;
        if (SimulateSpace(plan_.bytesFree, batched)) {
            plan_.ops = std::move(batched);
            plan_.fitsInBatches = true;
        }
    }
}

bool InstallEngine::BeginInstallation(const SelectionState& state, const fs::path& appFolder,
                                      const fs::path& driveRoot) {
    // The Install button is only enabled for a complete selection and a chosen drive; a trip type is
    // checked here too so that no stage ever works without one.
    const auto inTable = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    if (driveRoot.empty() || !inTable(state.vehicleRow, Vehicles().size()) ||
        !inTable(state.navRow, NavigationDevices().size()) || !inTable(state.tripRow, TripTypes().size()) ||
        !inTable(state.keyRow, KeyKits().size())) {
        return false;
    }
    vehicle_ = &Vehicles()[state.vehicleRow];
    navigation_ = &NavigationDevices()[state.navRow];
    trip_ = &TripTypes()[state.tripRow];
    keyKit_ = &KeyKits()[state.keyRow];
    navIsSerial_ = state.navIsSerial;
    launcherSource.clear();
    driveRoot_ = driveRoot;
    // Every card path of this installation is resolved beneath this one descriptor.
    card_ = CardRoot(driveRoot);
    dataDir_ = appFolder / "Data";
    sourceDir_ = dataDir_ / (state.navIsMips ? "mips" : "arm");
    return true;
}

InstallPlan InstallEngine::PlanInstallation(const SelectionState& state, const fs::path& appFolder,
                                            const fs::path& driveRoot) {
    if (!BeginInstallation(state, appFolder, driveRoot)) {
        return InstallPlan{};
    }
    PlanAllStages();
    return plan_;
}

// The plan of all three stages from an empty one, with the space it needs.
void InstallEngine::PlanAllStages() {
    StartPlan();
    if (PlanLaunchers() && PlanTargetFolder()) {
        PlanTripFiles(driveRoot_ / plan_.targetFolder);
    }
    CountSpace();
}

// ---- Carrying a plan out --------------------------------------------------------------------

bool InstallEngine::Fail(int code) {
    installErrorCode = code;
    details_.step = step_;
    details_.file = stepFile_;
    details_.source = stepSource_;
    details_.reason.clear();
    details_.error = stepError_;
    details_.missingDataFile = MissingDataFile(dataDir_, stepSource_.empty() ? stepFile_ : stepSource_);
    return false;
}

void InstallEngine::Step(std::string_view step, const fs::path& file, const fs::path& source) {
    step_ = std::string(step);
    stepFile_ = file;
    stepSource_ = source;
    stepError_ = 0;
    errno = 0;
}

void InstallEngine::Report(InstallStage stage, const fs::path& file) {
    current_.stage = stage;
    current_.file.clear();
    if (!file.empty()) {
        const std::optional<fs::path> relative = card_.Relative(file);
        current_.file = relative ? fs::path(relative->generic_string()) : file;
    }
    if (progress_) {
        progress_(current_);
    }
}

void InstallEngine::EnterStage(InstallStage stage) {
    // Every stage up to this one is announced once, also those without a card operation.
    while (!stageEntered_ || current_.stage < stage) {
        const InstallStage next = !stageEntered_
                                      ? InstallStage::kLaunchers
                                      : static_cast<InstallStage>(static_cast<int>(current_.stage) + 1);
        stageEntered_ = true;
        Report(next);
    }
}

bool InstallEngine::Barrier() {
    // Where syncfs reaches the card one call makes everything durable; elsewhere each file was
    // flushed when written, and the folders whose entries changed are flushed here.
    if (syncfsReaches_) {
        return SyncFilesystem(card_);
    }
    bool ok = true;
    for (const fs::path& folder : renamedFolders_) {
        ok = SyncFolderOf(card_, folder / "x") && ok;
    }
    renamedFolders_.clear();
    return ok;
}

void InstallEngine::Placed(const CardOp& op) {
    renamedFolders_.insert(op.path.parent_path());
    std::optional<std::string> text;
    if (op.kind == CardOpKind::kWrite) {
        text = op.text;
    }
    for (WrittenFile& w : written_) {
        if (w.file == op.path) {
            w.source = op.source;
            w.text = std::move(text);
            return;
        }
    }
    written_.push_back({op.path, op.source, std::move(text)});
}

bool InstallEngine::Prepare(std::size_t index, std::vector<Prepared>& pending) {
    const CardOp& op = plan_.ops[index];
    const fs::path folder = op.path.parent_path();
    if (cleanedFolders_.insert(folder).second) {
        RemoveCopyLeftovers(card_, folder);  // what a kill or a pulled card left there
    }
    Report(op.stage, op.path);
    const std::uint64_t before = current_.bytesDone;
    CopyProgress bytes;
    if (progress_) {
        bytes = [this, before](std::uint64_t done) {
            current_.bytesDone = before + done;
            progress_(current_);
        };
    }
    if (op.inPlace) {
        // The plan found no room for a copy beside this file.
        const bool ok = op.kind == CardOpKind::kWrite
                            ? OverwriteTextInPlace(card_, op.text, op.path)
                            : OverwriteFileInPlace(card_, op.source, op.path, bytes);
        if (!ok) {
            return NoRoom(errno) ? CardFull(pending) : false;
        }
        current_.bytesDone = before + op.bytes;
        Placed(op);
        return true;
    }
    Prepared p;
    p.op = index;
    const PrepareResult result =
        op.kind == CardOpKind::kWrite
            ? PrepareText(card_, op.text, op.path, op.replace, !syncfsReaches_, p.file)
            : PrepareCopy(card_, op.source, op.path, op.replace, !syncfsReaches_, bytes, p.file);
    if (result == PrepareResult::kNoRoom) {
        return CardFull(pending);
    }
    if (result != PrepareResult::kDone) {
        return false;
    }
    current_.bytesDone = before + op.bytes;
    if (op.kind == CardOpKind::kWrite && progress_) {
        progress_(current_);
    }
    pending.push_back(std::move(p));
    return true;
}

// No room for a copy after all, on a card that reports no size or was filled meanwhile: the copies
// not yet in place go, and so do the folders this installation made, so that the card is as it was
// unless something had to give way before.
bool InstallEngine::CardFull(std::vector<Prepared>& pending) {
    const int error = errno != 0 ? errno : ENOSPC;
    for (const Prepared& p : pending) {
        DiscardPrepared(card_, p.file);
    }
    pending.clear();
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) {
        if (RemoveEmptyFolder(card_, *folder)) {
            renamedFolders_.insert(folder->parent_path());
        }
    }
    madeFolders_.clear();
    stepError_ = error;
    Fail(kCardFullCode);
    commitFailed_ = true;  // the code is set
    return false;
}

bool InstallEngine::Commit(std::vector<Prepared>& pending, bool last) {
    // The data of every prepared file is durable before any of them takes its real name.
    if (!pending.empty() && !Barrier()) {
        const int error = errno;
        Step("flush", driveRoot_);
        stepError_ = error;
        for (const Prepared& p : pending) {
            DiscardPrepared(card_, p.file);
        }
        pending.clear();
        return Fail(kFlushFailedCode);
    }
    bool ok = true;
    for (const Prepared& p : pending) {
        const CardOp& op = plan_.ops[p.op];
        if (!ok) {
            DiscardPrepared(card_, p.file);
            continue;
        }
        if (last) {
            Report(InstallStage::kFlush, op.path);
        }
        if (PlacePrepared(card_, p.file, op.replace)) {
            Placed(op);
        } else {
            const int error = errno;
            Step(op.step, op.path, op.source);
            stepError_ = error;
            ok = op.code == 0 || Fail(op.code);
        }
    }
    pending.clear();
    return ok;
}

// Puts the launcher in the place of the navigation program: the program is copied whole to its
// saved name, and the launcher, written whole beside it, is then renamed over it. Each is durable
// before the next step, so that whatever flush fails or is cut short, the name the head unit
// starts holds the program or the launcher, and the program is kept under one of the two names.
bool InstallEngine::ReplaceHostProgram(std::size_t copy) {
    const CardOp& saved = plan_.ops[copy];
    const CardOp& launcher = plan_.ops[copy + 1];
    std::vector<Prepared> prepared;
    for (std::size_t i : {copy, copy + 1}) {
        const CardOp& op = plan_.ops[i];
        Step(op.step, op.path, op.source);
        if (!Prepare(i, prepared) || prepared.size() != i - copy + 1) {
            if (commitFailed_) {
                return false;
            }
            stepError_ = errno;
            for (const Prepared& p : prepared) {
                DiscardPrepared(card_, p.file);
            }
            return Fail(op.code);
        }
    }
    const auto discard = [&](std::size_t from) {
        for (std::size_t i = from; i < prepared.size(); ++i) {
            DiscardPrepared(card_, prepared[i].file);
        }
    };
    Step("flush", driveRoot_);
    if (!Barrier()) {
        stepError_ = errno;
        discard(0);
        return Fail(kFlushFailedCode);
    }
    Step(saved.step, saved.path, saved.source);
    if (!PlacePrepared(card_, prepared[0].file, false)) {
        stepError_ = errno;
        discard(1);
        return Fail(saved.code);
    }
    renamedFolders_.insert(saved.path.parent_path());
    Step("flush", driveRoot_);
    if (!Barrier()) {
        stepError_ = errno;
        discard(1);
        return Fail(kFlushFailedCode);
    }
    Step(launcher.step, launcher.path, launcher.source);
    if (!PlacePrepared(card_, prepared[1].file, true)) {
        stepError_ = errno;
        return Fail(launcher.code);
    }
    Placed(launcher);
    return true;
}

bool InstallEngine::Execute() {
    syncfsReaches_ = SyncfsReachesCard(card_);
    commitFailed_ = false;
    madeFolders_.clear();
    std::vector<Prepared> pending;
    bool ok = true;
    for (std::size_t i = 0; i < plan_.ops.size() && ok; ++i) {
        const CardOp& op = plan_.ops[i];
        EnterStage(op.stage);
        Step(op.step, op.path, op.source);
        bool done = false;
        switch (op.kind) {
            case CardOpKind::kMkdir:
                done = EnsureFolder(card_, op.path, !syncfsReaches_);
                if (done) {
                    madeFolders_.push_back(op.path);
                }
                break;
            case CardOpKind::kDelete:
                done = DeleteFile(card_, op.path, !syncfsReaches_);
                break;
            case CardOpKind::kCopy:
            case CardOpKind::kWrite:
                if (i + 1 < plan_.ops.size() && plan_.ops[i + 1].afterMove) {
                    ok = ReplaceHostProgram(i);
                    done = true;
                    ++i;
                } else if (op.commitBefore && !pending.empty() && !Commit(pending, false)) {
                    commitFailed_ = true;
                } else {
                    done = Prepare(i, pending);
                }
                break;
            case CardOpKind::kMove:
                if (op.offCard) {
                    // Only drivers are moved off the card; the bound holds for the file the move
                    // opens, whatever the plan saw at that name.
                    done = MoveAside(card_, op.source, op.source.filename().string(), &madeInTemp_, false,
                                     kMaxDriverSize);
                } else {
                    done = MoveNoReplace(card_, op.source, op.path, !syncfsReaches_) == MoveResult::kMoved;
                }
                break;
        }
        if (done || (op.code == 0 && !commitFailed_)) {
            continue;
        }
        if (!commitFailed_) {
            stepError_ = errno;
            Fail(op.code);
        }
        ok = false;
    }
    // What was written before a failure still goes into place: a failing step undoes nothing. A
    // file that cannot be placed fails before the later step did.
    EnterStage(InstallStage::kFiles);
    const bool committed = Commit(pending, true);
    Report(InstallStage::kFlush);
    Step("flush", driveRoot_);
    const bool flushed = Barrier();
    if (!flushed) {
        stepError_ = errno;
    }
    details_.written.clear();
    for (const WrittenFile& w : written_) {
        details_.written.push_back(w.file);
    }
    if (!ok || !committed) {
        return false;
    }
    if (!flushed) {
        return Fail(kFlushFailedCode);
    }
    if (plan_.failsAtEnd) {
        if (plan_.failCode == kNoInstallCode) {
            return false;
        }
        Step(plan_.failStep, plan_.failFile, plan_.failSource);
        stepError_ = plan_.failErrno;
        return Fail(plan_.failCode);
    }
    return true;
}

void InstallEngine::RemoveMadeInTemp() {
    // The old drivers moved off the card, and the names reserved for them, are not needed once the
    // installation has ended.
    for (const fs::path& file : madeInTemp_) {
        ::unlink(file.c_str());
    }
    madeInTemp_.clear();
}

bool InstallEngine::VerifyWritten() {
    Report(InstallStage::kVerify);
    for (const WrittenFile& w : written_) {
        Step("read back", w.file, w.source);
        const ReadBack result =
            w.text ? CompareWithText(card_, w.file, *w.text) : CompareWithSource(card_, w.file, w.source);
        if (result == ReadBack::kSame) {
            continue;
        }
        stepError_ = errno;
        Fail(kVerifyFailedCode);
        if (result == ReadBack::kDiffers) {
            details_.reason = "카드에서 다시 읽은 내용이 쓴 내용과 다릅니다";
        }
        return false;
    }
    return true;
}

bool InstallEngine::RunInstallation(const SelectionState& state, const fs::path& appFolder,
                                    const fs::path& driveRoot) {
    if (!BeginInstallation(state, appFolder, driveRoot)) {
        return false;
    }
    current_ = InstallProgress{};
    stageEntered_ = false;
    details_ = InstallDetails{};
    written_.clear();
    cleanedFolders_.clear();
    renamedFolders_.clear();
    // One installation per card: a second one (another window, norvel-cli) would clear away the
    // copies this one has yet to rename into place, and both would end up half done.
    const CardLock lock(card_);
    if (lock.InUse()) {
        Step("lock card", driveRoot_);
        stepError_ = EWOULDBLOCK;
        Fail(kCardInUseCode);
        details_.reason = "다른 설치가 이 카드에 쓰고 있습니다";
        return false;
    }
    PlanAllStages();
    current_.bytesPlanned = plan_.bytesToCopy;
    // A plan bound to fail at a step runs up to that step; only a plan that completes is held to
    // the card's free space, so that a full card never ends up with half a new installation.
    if (!plan_.failsAtEnd && !plan_.Fits()) {
        Step("check free space", driveRoot_);
        Fail(kCardFullCode);
        details_.reason = "이 설치에는 카드에 " + std::to_string(plan_.bytesNeeded) +
                          "바이트가 더 필요한데, 빈 공간은 " + std::to_string(plan_.bytesFree) +
                          "바이트입니다";
        return false;
    }
    bool ok = Execute();
    RemoveMadeInTemp();
    if (ok && verify_) {
        ok = VerifyWritten();
    }
    return ok;
}

void InstallEngine::UseCard(const fs::path& driveRoot) {
    CardRoot wanted(driveRoot);
    if (!card_.IsOpen() || wanted.Path() != card_.Path()) {
        card_ = std::move(wanted);
    }
    driveRoot_ = driveRoot;
}

bool InstallEngine::InstallLaunchers(const fs::path& driveRoot, const fs::path& sourceDir) {
    UseCard(driveRoot);
    sourceDir_ = sourceDir;
    StartPlan();
    stageEntered_ = false;
    PlanLaunchers();
    const bool ok = Execute();
    RemoveMadeInTemp();
    return ok;
}

std::string InstallEngine::PrepareTargetFolder(const fs::path& driveRoot) {
    UseCard(driveRoot);
    StartPlan();
    stageEntered_ = false;
    PlanTargetFolder();
    const std::string folder = plan_.targetFolder;
    return Execute() ? folder : std::string();
}

bool InstallEngine::DeployTripFiles(const fs::path& sourceDir, const fs::path& targetDir) {
    sourceDir_ = sourceDir;
    StartPlan();
    stageEntered_ = false;
    PlanTripFiles(targetDir);
    const bool ok = Execute();
    RemoveMadeInTemp();
    return ok;
}

namespace {

// The steps as the details name them.
std::string_view StepText(std::string_view step) {
    static constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
        {"look for", "찾기"},
        {"make folder", "폴더 만들기"},
        {"delete", "지우기"},
        {"rename", "이름 바꾸기"},
        {"move aside", "옮겨 두기"},
        {"copy", "복사"},
        {"write", "쓰기"},
        {"write keys", "설정 값 쓰기"},
        {"check free space", "빈 공간 확인"},
        {"lock card", "다른 설치 확인"},
        {"read back", "다시 읽어 비교"},
        {"flush", "카드에 기록 마치기"},
    };
    for (const auto& [name, text] : kSteps) {
        if (name == step) {
            return text;
        }
    }
    return step;
}

// The system's reason in the user's words; the system's own text, with its number, for the rare
// ones that have none of ours.
std::string ErrorText(int error) {
    switch (error) {
        case ENOENT:
            return "파일이나 폴더가 없습니다";
        case EACCES:
        case EPERM:
            return "권한이 없거나 읽기 전용입니다";
        case EROFS:
            return "카드가 읽기 전용입니다 (쓰기 방지 스위치를 확인하세요)";
        case ENOSPC:
            return "카드에 빈 공간이 부족합니다";
        case EIO:
            return "카드를 읽거나 쓰는 중에 오류가 났습니다";
        case EEXIST:
            return "같은 이름이 이미 있습니다";
        case ENOTDIR:
            return "폴더가 있어야 할 자리에 파일이 있습니다";
        case EISDIR:
            return "파일이 있어야 할 자리에 폴더가 있습니다";
        case EFBIG:
            return "파일이 너무 큽니다 (이 자리에 올 파일이 아닙니다)";
        case ELOOP:
            return "링크가 있습니다 (링크는 따라가지 않습니다)";
        case EXDEV:
            return "카드 밖을 가리키는 경로입니다";
        default:
            return "시스템 오류 " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

}  // namespace

std::string InstallDetailsText(const InstallDetails& details, bool success) {
    std::string text;
    if (!success && !details.missingDataFile.empty()) {
        text +=
            "제조사의 Data 폴더가 완전하지 않습니다. 없는 파일: " + details.missingDataFile.generic_string() +
            "\n";
    }
    if (!success && !details.step.empty()) {
        text += "단계: " + std::string(StepText(details.step)) + "\n";
        if (!details.file.empty()) {
            text += "파일: " + details.file.string() + "\n";
        }
        if (!details.source.empty()) {
            text += "원본: " + details.source.string() + "\n";
        }
        if (!details.reason.empty()) {
            text += "원인: " + details.reason + "\n";
        } else if (details.error != 0) {
            text += "원인: " + ErrorText(details.error) + "\n";
        }
    }
    if (!details.written.empty()) {
        text += success ? "카드에 쓴 파일:\n" : "실패 전에 카드에 쓴 파일:\n";
        for (const fs::path& file : details.written) {
            text += "  " + file.string() + "\n";
        }
    }
    return text;
}

std::string InstallResultMessage(bool success, int errorCode) {
    if (success) {
        return "정상적으로 설치가 되었습니다.";
    }
    if (errorCode == kCardInUseCode) {
        // Nothing is wrong with the card or the selection: the message must not send the user
        // looking there.
        return "이 메모리 카드에는 다른 설치가 진행 중입니다.\n그 설치가 끝난 뒤에 다시 "
               "설치하세요.\n\n에러코드 : " +
               std::to_string(errorCode);
    }
    return "설치중 에러가 발생했습니다.\n네비게이션 모델과 메모리 카드를 확인하세요.\n\n에러코드 : " +
           std::to_string(errorCode);
}

}  // namespace norvel
