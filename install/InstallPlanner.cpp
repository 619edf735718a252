#include "install/InstallPlanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/VersionInfo.h"
#include "install/PlanSpace.h"
#include "install/TripIni.h"
#include "install/card/CardEntryOps.h"
#include "install/card/CardFilesystem.h"
#include "install/card/CardReads.h"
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

std::string Key(const fs::path& path) {
    return path.lexically_normal().string();
}

}  // namespace

std::optional<InstallChoice> ChoiceOf(const SelectionState& state) {
    const auto inTable = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    if (!inTable(state.vehicleRow, Vehicles().size()) || !inTable(state.navRow, NavigationDevices().size()) ||
        !inTable(state.tripRow, TripTypes().size()) || !inTable(state.keyRow, KeyKits().size())) {
        return std::nullopt;
    }
    InstallChoice choice;
    choice.vehicle = &Vehicles()[state.vehicleRow];
    choice.navigation = &NavigationDevices()[state.navRow];
    choice.trip = &TripTypes()[state.tripRow];
    choice.keyKit = &KeyKits()[state.keyRow];
    choice.navIsSerial = state.navIsSerial;
    choice.navIsMips = state.navIsMips;
    return choice;
}

InstallPlanner::InstallPlanner(const InstallChoice& choice, const fs::path& appFolder,
                               const fs::path& driveRoot, const CardRoot& card)
    : choice_(choice),
      driveRoot_(driveRoot),
      dataDir_(appFolder / "Data"),
      sourceDir_(dataDir_ / (choice.navIsMips ? "mips" : "arm")),
      card_(card) {}

InstallPlan InstallPlanner::Plan() {
    return PlanEntries(InstallEntriesFor(*choice_.trip, *choice_.vehicle, *choice_.navigation));
}

InstallPlan InstallPlanner::PlanEntries(std::span<const InstallEntry> entries) {
    StartPlan();
    for (const InstallEntry& entry : entries) {
        if (!PlanEntry(entry)) {
            break;
        }
    }
    CountPlanSpace(plan_);
    if (!plan_.Fits()) {
        MoveHostProgramInstead();
    }
    return plan_;
}

// Where the card has no room for a copy of the navigation program beside it, the program is renamed
// to its saved name instead, as long as the rest then fits. That rename and the launcher's rename
// over the program's name are two steps: a power cut between their flushes leaves the program only
// under its saved name, which the next installation mends.
void InstallPlanner::MoveHostProgramInstead() {
    if (!plan_.host || plan_.ops[plan_.host->saved].kind != CardOpKind::kCopy) {
        return;
    }
    CardOp& saved = plan_.ops[plan_.host->saved];
    const InstallPlan copying = plan_;
    plan_.bytesToCopy -= saved.bytes;
    saved.kind = CardOpKind::kMove;
    saved.step = "move";
    saved.bytes = saved.added = 0;
    saved.keepMode = false;
    CountPlanSpace(plan_);
    if (!plan_.Fits() && copying.bytesNeeded <= plan_.bytesNeeded) {
        plan_ = copying;
    }
}

void InstallPlanner::StartPlan() {
    plan_ = InstallPlan{};
    plan_.selectionComplete = true;
    plan_.driveRoot = driveRoot_;
    plan_.dataFolder = dataDir_;
    looked_.clear();
    if (const std::optional<CardSpace> space = FreeSpace(card_)) {
        plan_.spaceKnown = true;
        plan_.bytesFree = space->freeBytes;
        plan_.clusterBytes = space->clusterBytes;
        plan_.foldersTakeClusters = space->foldersTakeClusters;
    }
}

fs::path InstallPlanner::SourceOf(const InstallEntry& entry) const {
    switch (entry.from) {
        case SourceFolder::kData:
            return Join(dataDir_, entry.source);
        case SourceFolder::kProcessor:
            return Join(sourceDir_, entry.source);
        case SourceFolder::kCard:
            return OnCard(entry.source);
        case SourceFolder::kNone:
            break;
    }
    return {};
}

fs::path InstallPlanner::OnCard(std::string_view relative) const {
    return relative.empty() ? driveRoot_ : Join(driveRoot_, relative);
}

bool InstallPlanner::PlanEntry(const InstallEntry& entry) {
    planStage_ = entry.stage;
    const fs::path source = SourceOf(entry);
    const fs::path destination = OnCard(entry.destination);
    switch (entry.kind) {
        case EntryKind::kFolder:
            return PlanFolder(destination, entry.code);
        case EntryKind::kTripFolder:
            if (!PlanFolder(destination, entry.code)) {
                return false;
            }
            plan_.targetFolder = entry.destination;
            return true;
        case EntryKind::kCopy:
            return PlanCopy(source, destination, entry.code);
        case EntryKind::kCopyIfAbsent:
            return Look(destination).exists || PlanCopy(source, destination, entry.code);
        case EntryKind::kDriver:
            return PlanDriver(source, destination, entry.code, entry.moveCode);
        case EntryKind::kWrite:
            return PlanWrite(destination, entry.text, entry.code, entry.step);
        case EntryKind::kTripIni:
            return PlanTripIni(source, destination, entry.code);
        case EntryKind::kTripProgram:
            return PlanTripProgram(source, destination, entry.code);
        case EntryKind::kHostProgram:
            return PlanHostProgram(entry);
        case EntryKind::kFail:
            // A launcher platform's device without its entry fails without a code and a file.
            return PlanFail(entry.code, entry.step, entry.code == kNoInstallCode ? fs::path() : destination);
    }
    return false;
}

InstallPlanner::Entry InstallPlanner::Look(const fs::path& path) {
    const auto it = looked_.find(Key(path));
    if (it != looked_.end()) {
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
    } else if (!onCard && path.empty()) {
        errno = ENOENT;
    }
    return entry;
}

void InstallPlanner::Put(const fs::path& path, const Entry& entry) {
    looked_[Key(path)] = entry;
}

bool InstallPlanner::PlanFail(int code, std::string_view step, const fs::path& file, const fs::path& source,
                              int error) {
    plan_.failsAtEnd = true;
    plan_.failCode = code;
    plan_.failStep = std::string(step);
    plan_.failFile = file;
    plan_.failSource = source;
    plan_.failErrno = error;
    return false;
}

CardOp& InstallPlanner::AddOp(CardOpKind kind, std::string_view step, int code, const fs::path& path,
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

bool InstallPlanner::PlanFolder(const fs::path& folder, int code) {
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
int InstallPlanner::RefusedDestination(const Entry& parent, bool parentIsRoot, const Entry& entry,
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

bool InstallPlanner::PlanCopy(const fs::path& from, const fs::path& to, int code, bool replace,
                              bool keepMode) {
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
    op.keepMode = keepMode;
    CountNewFile(op, source.size);
    return true;
}

bool InstallPlanner::PlanWrite(const fs::path& file, std::string text, int code, const std::string& step,
                               const fs::path& source) {
    const fs::path parent = file.parent_path();
    const bool parentIsRoot = card_.Relative(parent) == fs::path(".");
    const Entry old = Look(file);
    if (const int refused = RefusedDestination(Look(parent), parentIsRoot && card_.IsOpen(), old, true)) {
        // A file whose failure is ignored is left out of the plan.
        return code == 0 || PlanFail(code, step, file, source, refused);
    }
    CardOp& op = AddOp(CardOpKind::kWrite, step, code, file, source);
    CountNewFile(op, text.size());
    op.text = std::move(text);
    return true;
}

void InstallPlanner::CountNewFile(CardOp& op, std::uint64_t size) {
    op.bytes = size;
    op.added = RoundUp(size, plan_.clusterBytes);
    plan_.bytesToCopy += size;
    Entry made;
    made.exists = made.regular = true;
    made.size = size;
    Put(op.path, made);
}

bool InstallPlanner::PlanDelete(const fs::path& file, int code) {
    const Entry old = Look(file);
    if (!old.regular || old.readOnly) {
        return code == 0 ||
               PlanFail(code, "delete", file, {}, old.regular ? EACCES : (old.folder ? EISDIR : EINVAL));
    }
    AddOp(CardOpKind::kDelete, "delete", code, file);
    Put(file, Entry{});
    return true;
}

bool InstallPlanner::PlanMoveAside(const fs::path& file, int code) {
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
    Put(file, Entry{});
    return true;
}

bool InstallPlanner::PlanTripProgram(const fs::path& launcher, const fs::path& destination, int code) {
    if (!Look(launcher).exists) {
        return PlanFail(kLauncherMissing, "look for", launcher, {}, ENOENT);
    }
    return PlanCopy(launcher, destination, code);
}

bool InstallPlanner::PlanHostProgram(const InstallEntry& entry) {
    const fs::path launcher = SourceOf(entry);
    const fs::path hostFolder = Join(driveRoot_, entry.launcher.hostFolder);
    const fs::path host = Join(hostFolder, entry.launcher.hostProgram);
    const fs::path saved = Join(hostFolder, entry.launcher.savedHostProgram);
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
    const bool isOwn = (version.ok && !isLauncher) || (!version.ok && entry.launcher.ownWithoutVersion);

    if (isOwn) {
        return PlanOwnHostProgram(launcher, host, saved, hostEntry);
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

bool InstallPlanner::PlanOwnHostProgram(const fs::path& launcher, const fs::path& host, const fs::path& saved,
                                        const Entry& hostEntry) {
    // A launcher that cannot be read, or a program it may not replace, fails before anything
    // changes, and the program stays in place.
    if (!Look(launcher).regular) {
        return PlanFail(kLauncherCopyAfterMove, "copy", host, launcher, EISDIR);
    }
    if (hostEntry.readOnly || !hostEntry.regular) {
        return PlanFail(kLauncherCopyAfterMove, "copy", host, launcher, hostEntry.regular ? EACCES : EINVAL);
    }
    int copyCode = kHostMove;
    const bool savedBefore = Look(saved).exists;
    if (savedBefore) {
        // A saved program from an earlier installation makes way for the current one.
        if (!PlanDelete(saved, kSavedDelete)) {
            return false;
        }
        copyCode = kSecondMove;
    }
    // The program is copied to its saved name and the launcher then renamed over it in one
    // step, so that the name the head unit starts always holds the one or the other, whatever
    // flush a pulled card or a power cut cuts short. The earlier saved program stays on the card
    // until the commit deletes it, so the copy is prepared as one that replaces it.
    if (!PlanCopy(host, saved, copyCode, savedBefore, true)) {
        return false;
    }
    const std::size_t savedOp = plan_.ops.size() - 1;
    if (!PlanCopy(launcher, host, kLauncherCopyAfterMove)) {
        return false;
    }
    plan_.host = HostReplacement{savedOp, plan_.ops.size() - 1};
    return true;
}

bool InstallPlanner::PlanDriver(const fs::path& source, const fs::path& onCard, int code, int moveCode) {
    // The old driver is taken off the card rather than overwritten.
    if (Look(onCard).exists && !PlanMoveAside(onCard, moveCode)) {
        return false;
    }
    return PlanCopy(source, onCard, code);
}

bool InstallPlanner::PlanTripIni(const fs::path& source, const fs::path& tripIni, int code) {
    // The template and its keys are one write: Trip.ini is never on the card without its keys.
    const Entry entry = Look(source);
    std::optional<std::string> bytes;
    if (entry.regular && entry.size <= kMaxTripIniSize) {
        bytes = ReadCardFile(card_, source, kMaxTripIniSize);
    }
    if (!bytes) {
        return PlanFail(code, "copy", tripIni, source, entry.regular ? EFBIG : ENOENT);
    }
    IniEditResult edit =
        ApplyIniWrites(*bytes, TripIniWrites(*choice_.trip, *choice_.vehicle, *choice_.navigation,
                                             *choice_.keyKit, choice_.navIsSerial));
    // A Trip.ini without its keys would leave the trip computer set up for another car or device.
    if (!edit.allApplied) {
        return PlanFail(code, "write keys", tripIni, source, EINVAL);
    }
    return PlanWrite(tripIni, std::move(edit.bytes), code, "copy", source);
}

}  // namespace norvel
