// What an installation will do to a card, decided before anything is written: the card operations
// in order, where the plan is bound to fail, and the space it needs. The planner makes it
// (InstallPlanner.h), the runner carries it out (InstallRunner.h), and norvel-cli install --dry-run
// prints it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/InstallCode.h"
#include "install/InstallProgress.h"

namespace norvel {

// Far more than any driver: a larger file where a driver is expected is not moved off the card.
inline constexpr std::uint64_t kMaxDriverSize = 16 << 20;

// One card operation of an installation.
enum class CardOpKind { kMkdir, kMove, kCopy, kWrite, kDelete };
std::string_view CardOpName(CardOpKind kind);  // "mkdir", "move", "copy", "write", "delete"

struct CardOp {
    CardOpKind kind = CardOpKind::kCopy;
    InstallStage stage = InstallStage::kLaunchers;
    std::string step;              // as the details name it: "copy", "make folder", "move aside", ...
    int code = 0;                  // set when it fails; 0 for an operation whose failure is ignored
    std::filesystem::path path;    // the card entry made, written, moved to or removed
    std::filesystem::path source;  // the file copied or moved (a template for a written Trip.ini)
    std::string text;              // what a write puts in the file
    bool replace = true;           // a copy or write may replace an existing file
    bool offCard = false;          // a move into the temporary folder, off the card
    // A copy of a card file keeps that file's mode (and owner, where the process may give it).
    bool keepMode = false;
    std::uint64_t bytes = 0;  // bytes written
    std::uint64_t added = 0;  // allocated on the card while the installation prepares its files
};

// How the launcher takes the navigation program's place: the program goes to its saved name (a
// copy, or where the card has no room for one, a rename), and then the launcher is renamed over
// the program's name. The two ops are read as a pair by the space count and the runner.
struct HostReplacement {
    std::size_t saved = 0;     // the op that puts the program under its saved name
    std::size_t launcher = 0;  // the op that puts the launcher under the program's name
};

// An installation runs in two phases. It first prepares: folders are made and every new file is
// written whole beside its destination under a temporary name, and their data made durable; nothing
// on the card is removed, moved or replaced, so any failure there leaves the card as it was. Only
// then does it commit: old files are deleted or moved aside and the new ones renamed into place.
//
// When a step is bound to fail (a file missing in Data, a read-only file on the card), the plan ends
// with it, and running the plan does everything before it and then fails with its code.
struct InstallPlan {
    bool selectionComplete = false;
    // The card's root folder as the caller named it; every card path of the plan lies beneath it.
    std::filesystem::path driveRoot;
    std::filesystem::path dataFolder;  // the program's Data folder the copies come from
    std::vector<CardOp> ops;
    std::optional<HostReplacement> host;
    bool failsAtEnd = false;
    int failCode = kNoInstallCode;  // a device without a launcher entry fails without a code
    std::string failStep;
    std::filesystem::path failFile;
    std::filesystem::path failSource;
    int failErrno = 0;
    std::string targetFolder;  // card-relative trip folder, empty when planning stopped before it
    std::uint64_t bytesToCopy = 0;
    // Free bytes the card must have for everything the installation prepares beside the old files:
    // the peak, which comes before anything is given back.
    std::uint64_t bytesNeeded = 0;
    std::uint64_t bytesFree = 0;
    std::uint64_t clusterBytes = 1;
    bool foldersTakeClusters = true;  // see CardSpace
    bool spaceKnown = false;          // a card that reports no size is not held to one
    bool Fits() const { return !spaceKnown || bytesNeeded <= bytesFree; }
};

}  // namespace norvel
