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
    // The launcher renamed over the navigation program right after the program's copy just before
    // it went to its saved name: the two go into place together.
    bool afterMove = false;
    // The copies written so far go into place before this one, to give back what they replace: the
    // card has no room for all of them beside the old files at once.
    bool commitBefore = false;
    // The old file is overwritten in place: the card has no room for a copy beside it.
    bool inPlace = false;
    std::uint64_t bytes = 0;  // bytes written
    std::uint64_t added = 0;  // allocated on the card
    std::uint64_t freed = 0;  // given back on the card
    // What overwriting the old file in place would allocate besides its own clusters; empty when
    // it cannot be (no old file, another link to it, no replacing).
    std::optional<std::uint64_t> inPlaceAdds;
};

// When a step is bound to fail (a file missing in Data, a read-only file on the card), the plan ends
// with it, and running the plan does everything before it and then fails with its code.
struct InstallPlan {
    bool selectionComplete = false;
    std::filesystem::path driveRoot;   // the card's root folder as the caller named it
    std::filesystem::path cardPath;    // the same, absolute and without a trailing separator
    std::filesystem::path dataFolder;  // the program's Data folder the copies come from
    std::vector<CardOp> ops;
    bool failsAtEnd = false;
    int failCode = kNoInstallCode;  // a device without a launcher entry fails without a code
    std::string failStep;
    std::filesystem::path failFile;
    std::filesystem::path failSource;
    int failErrno = 0;
    std::string targetFolder;  // card-relative trip folder, empty when planning stopped before it
    std::uint64_t bytesToCopy = 0;
    // Free bytes the card must have for the plan's peak, when every copy is written beside the
    // file it replaces and they all go into place at the end.
    std::uint64_t bytesNeeded = 0;
    std::uint64_t bytesFree = 0;
    std::uint64_t clusterBytes = 1;
    bool spaceKnown = false;  // a card that reports no size is not held to one
    // Short of bytesNeeded, the plan still fits by placing the copies in batches and overwriting
    // some files in place (commitBefore, inPlace).
    bool fitsInBatches = false;
    bool Fits() const { return !spaceKnown || bytesNeeded <= bytesFree || fitsInBatches; }
};

}  // namespace norvel
