// The files of the program's Data folder that installations copy, and the check of a program folder
// against them. The set is taken from the installation's own list of entries (InstallEntries.h): a
// new row, rule or step changes it without a second list to keep in step.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"

namespace norvel {

// The processor folder of Data a device's programs come from: "mips" or "arm".
std::string ProcessorFolder(const Navigation& navigation);

// The Data files an installation of this selection copies, Data-relative with "/" separators
// ("arm/RUXPlayer.exe", "touch.wav"), in the order the installation copies them, each once. Files it
// takes from the card itself are not among them. Empty for a device whose installation cannot run.
std::vector<std::string> DataFilesFor(const TripType& trip, const Vehicle& vehicle,
                                      const Navigation& navigation);

// Every Data file that some selection the lists offer copies, sorted, each once. Worked out on the
// first call; later calls return the same set.
const std::vector<std::string>& RequiredDataFiles();

struct DataFolderCheck {
    std::filesystem::path dataFolder;  // the program folder's Data
    // None of the required files is there: no Data folder, or one that holds only what this program
    // keeps in it itself (the notice pictures).
    bool vendorDataMissing = false;
    std::vector<std::string> missing;  // required files that are not a readable regular file there, sorted
};

// Looks for every required file in `appFolder`/Data. Links are followed, as the installation follows
// them in its own folder.
DataFolderCheck CheckDataFolder(const std::filesystem::path& appFolder);

}  // namespace norvel
