// Every entry of an installation of a selection, in the order the installation makes them: the
// folders, the copies with the code each fails with, the files it writes, each with its stage and
// where its source lives. A pure list from the catalogue and the card layout (CardLayout.h,
// TripPlayer.h, Platform.h); it reads no card. What depends on the card (an old driver to move off
// it, a copy only when absent, the navigation program a launcher takes the place of) is said by the
// entry's kind, and the planner (InstallPlanner.h) decides it after reading the card. The Data check
// (DataCheck.h) takes the files it names in Data from the same list.
#pragma once

#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "install/CardLayout.h"
#include "install/InstallProgress.h"

namespace norvel {

// Where an entry's source lives.
enum class SourceFolder {
    kNone,       // nothing is copied: a folder, a written file
    kData,       // the program's Data folder
    kProcessor,  // the device's processor folder of Data ("arm" or "mips")
    kCard,       // the card itself, card-relative
};

enum class EntryKind {
    kFolder,        // made unless an entry of that name exists, even a file
    kTripFolder,    // the same, for the trip folder the files go into
    kCopy,          // a copy, replacing the file there
    kCopyIfAbsent,  // a copy only when nothing is there yet: a card that has one keeps it
    kDriver,        // a copy; a driver already there is first moved off the card (`moveCode`)
    kWrite,         // `text` written into the destination
    kTripIni,       // Trip.ini: the template `source` with the selection's keys, in one write
    kTripProgram,   // the launcher installed as the trip program; fails as missing without it
    kHostProgram,   // the launcher in the place of the navigation program (`launcher`); how depends
                    // on what the card holds under the program's name and its saved name
    kFail,          // the installation stops here with `code` (kNoInstallCode: without one)
};

struct InstallEntry {
    EntryKind kind = EntryKind::kCopy;
    InstallStage stage = InstallStage::kFiles;
    int code = 0;      // when it fails; 0 when its failure is ignored
    int moveCode = 0;  // kDriver: when moving the old driver aside fails
    SourceFolder from = SourceFolder::kNone;
    std::string source;       // relative to `from`, "/" separated
    std::string destination;  // card-relative, "/" separated; empty for the card's root
    std::string text;         // kWrite: what the file holds
    std::string step;         // kWrite, kFail: the step as the details name it
    LauncherEntry launcher;   // kHostProgram: the device's launcher entry
};

// The entries of an installation of this selection, in order. The list ends with a kFail entry
// where the installation cannot go on: a device of a launcher platform without its launcher entry,
// a platform without a layout. A platform that takes nothing into its trip folder ends after its
// folders.
std::vector<InstallEntry> InstallEntriesFor(const TripType& trip, const Vehicle& vehicle,
                                            const Navigation& navigation);

}  // namespace norvel
