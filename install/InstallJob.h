// One installation as the front ends run it: the window and norvel-cli call this one function, and
// show what it returns.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/Selection.h"
#include "install/InstallOutcome.h"
#include "install/InstallProgress.h"

namespace norvel {

struct InstallResult {
    bool success = false;
    int code = -1;        // the code shown: the installation's own, or the one kept from earlier
    std::string message;  // the text of the result message box
    InstallDetails details;
    std::vector<std::filesystem::path> written;  // card files written, in order
    bool logged = false;                         // the record reached the support log
};

// Runs the installation of `state` from `appFolder` onto the card at `card`, reporting progress to
// `progress`, and appends its record to the support log. `errorCode` is the front end's: the code
// of the last failure of its run that set one (kNoInstallCode before any), which a failure without
// a code of its own shows; it is updated here. `cardCheck` says what the check of the card's
// filesystem before it found (CardCheck.h), for the details and the log.
InstallResult RunInstallJob(const SelectionState& state, const std::filesystem::path& appFolder,
                            const std::filesystem::path& card, int& errorCode,
                            const InstallProgressCallback& progress = {}, const std::string& cardCheck = {});

}  // namespace norvel
