/*
 * Derives the list of Data files from the installation's own entries and checks a program folder
 * against it. DataFilesFor lists the files of one selection, RequiredDataFiles merges those lists
 * over all offered selections once, and CheckDataFolder tests each merged name on disk.
 */
#include "install/DataCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "catalogue/ListFill.h"
#include "install/InstallEntries.h"

namespace norvel {

namespace fs = std::filesystem;

// Any cpu value other than 0 means mips.
std::string ProcessorFolder(const Navigation& navigation) {
    return navigation.cpu != 0 ? "mips" : "arm";
}

std::vector<std::string> DataFilesFor(const TripType& trip, const Vehicle& vehicle,
                                      const Navigation& navigation) {
    std::vector<std::string> files;
    const std::string processor = ProcessorFolder(navigation) + "/";
    for (const InstallEntry& entry : InstallEntriesFor(trip, vehicle, navigation)) {
        std::string file;
        if (entry.from == SourceFolder::kData) {
            file = entry.source;
        } else if (entry.from == SourceFolder::kProcessor) {
            file = processor + entry.source;
        } else {
            continue;  // nothing copied, or a file the card itself holds
        }
        // A linear search instead of a set, because the installation's order has to be kept.
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            files.push_back(std::move(file));
        }
    }
    return files;
}

const std::vector<std::string>& RequiredDataFiles() {
    // A function-local static is initialised once even when several threads call at the same time,
    // and the returned reference stays valid until the program ends.
    static const std::vector<std::string> files = [] {
        // The set both sorts the names and drops those that several selections share.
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
        // A folder or device of the right name, or a file this user may not read, counts as
        // missing too.
        const bool present =
            ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
        if (!present) {
            check.missing.push_back(file);
        }
    }
    // True only if not a single required file was found; one usable file makes it an incomplete
    // folder instead.
    check.vendorDataMissing = check.missing.size() == RequiredDataFiles().size();
    return check;
}

}  // namespace norvel
