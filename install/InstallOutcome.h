// What one installation ended with: success, the code of the step that failed, and the details the
// result message, norvel-cli --verbose and the support log show. A value: nothing of one
// installation is kept for the next.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/InstallCode.h"

namespace norvel {

// What an installation did. On failure: the step, the card file (or Data file) it worked on, the
// Data file it copied from, and the reason: the system's (`error`) or the engine's own (`reason`).
// Always: the card files written, in order.
struct InstallDetails {
    std::string step;
    std::filesystem::path file;
    std::filesystem::path source;
    std::string reason;  // the engine's own reason, when the system gave none
    int error = 0;       // errno of the failed step; 0 when it set none
    // Data-relative path of the file the failed step needed from the program's Data folder and did
    // not find there; empty when the failure had another cause.
    std::filesystem::path missingDataFile;
    std::vector<std::filesystem::path> written;
    // What the check of the card's filesystem before the installation found, or why there was none.
    std::string cardCheck;
};

struct InstallOutcome {
    bool success = false;
    // The code of the step that failed; kNoInstallCode after a success and for a failure that sets
    // none (an incomplete selection, a device of a launcher platform without its launcher).
    int code = kNoInstallCode;
    InstallDetails details;
};

// The code the front ends show after `outcome`: its own, or else `lastCode`, the code of the last
// failure earlier in the same program run that set one (kNoInstallCode before any). The caller keeps
// it from one installation to the next.
constexpr int ShownInstallCode(const InstallOutcome& outcome, int lastCode) {
    return outcome.code != kNoInstallCode ? outcome.code : lastCode;
}

}  // namespace norvel
