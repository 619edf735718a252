// One installation as the front ends run it: the window and norvel-cli call this one function, and
// show what it returns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Selection.h"
#include "install/Installer.h"

namespace norvel {

struct InstallResult {
    bool success = false;
    int code = -1;        // the engine's installErrorCode afterwards
    std::string message;  // the text of the result message box
    InstallDetails details;
    std::vector<std::filesystem::path> written;  // card files written, in order
    bool logged = false;                         // the record reached the support log
};

// Runs the installation of `state` from `appFolder` onto the card at `card` with `engine` (whose
// installErrorCode carries over from earlier installations of the run), reporting progress to
// `progress`, and appends its record to the support log.
InstallResult RunInstallJob(InstallEngine& engine, const SelectionState& state,
                            const std::filesystem::path& appFolder, const std::filesystem::path& card,
                            InstallProgressCallback progress = {});

}  // namespace norvel
