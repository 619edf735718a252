// The support log: one short record per installation, appended to install.log in the user's state
// folder ($XDG_STATE_HOME/norvel, or ~/.local/state/norvel), so that a dealer can tell support what
// happened to a card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "catalogue/Selection.h"
#include "install/InstallOutcome.h"

namespace norvel {

struct InstallLogRecord {
    std::int64_t time = 0;  // seconds since 1970
    std::int32_t trip = -1;
    std::int32_t vehicle = -1;
    std::int32_t navigation = -1;
    std::int32_t key = -1;
    std::filesystem::path card;
    bool success = false;
    int errorCode = -1;
    InstallDetails details;
};

// The record of an installation of `state` that just ended with `success`, the code shown and its
// details.
InstallLogRecord MakeInstallLogRecord(const SelectionState& state, const std::filesystem::path& card,
                                      bool success, int errorCode, const InstallDetails& details);

// The record's text: a first line with the time, the selection ids, the card and the result, then
// the details, indented.
std::string FormatInstallLogRecord(const InstallLogRecord& record);

// $XDG_STATE_HOME/norvel/install.log, or below $HOME/.local/state; empty when neither is known.
std::filesystem::path InstallLogPath();

// Appends the record, making the folder where missing; false when it could not be written.
bool AppendInstallLog(const InstallLogRecord& record);

}  // namespace norvel
