// The check of a card's filesystem before an installation, through the desktop's disk service
// (UDisks2): the card is unmounted (never by force), checked, repaired where the user agrees and
// checked again, and mounted again; the installation then works where it is mounted now. Where the
// service cannot check the card (no service, a filesystem it cannot check, a plain folder, a card it
// does not know) the installation goes on as without the check and its details say why. The window
// and norvel-cli both call this; it knows no thread and no widget.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/Selection.h"
#include "install/InstallJob.h"
#include "install/InstallProgress.h"

namespace norvel {

// Asked when the check found problems: true repairs them. Called on the thread of the check.
using RepairQuestion = std::function<bool()>;

// What the check of one card found.
struct CardCheck {
    std::string device;         // the card's block device, when the service knows it
    std::string filesystem;     // its type as the service names it
    bool checked = false;       // the service checked the filesystem
    std::optional<bool> clean;  // the last check's answer, once there was one
    bool repaired = false;      // a repair ran (the check after it decides)
    bool busy = false;          // the card is in use: left mounted and not checked
    std::string reason;         // why it was not checked, or what the service said besides
    std::string mountPoint;     // where the check mounted the card again; empty when it did not
};

// Checks the filesystem of the card at `card`: its mount point, or the device of a card nobody
// mounted. Problems are repaired when `repair` answers true (not asked without it). A card that was
// mounted is mounted again, one that was not only when `mount` says so.
CardCheck CheckCard(const std::string& card, const RepairQuestion& repair, bool mount,
                    const InstallProgressCallback& progress = {});

// Whether the installation must not go on after this check: problems left, or a card in use.
bool CardCheckStops(const CardCheck& check);

// One line for the details and the support log: what the check found, or why there was none.
std::string CardCheckText(const CardCheck& check);

// How the installation is to treat the check.
struct CardCheckRequest {
    bool skip = false;      // install without checking
    RepairQuestion repair;  // asked when problems are found; without it they stop the installation
};

// The installation of RunInstallJob with the check in front of it: stops with kCardCheckCode before
// anything is written where CardCheckStops, else installs onto the card where it is mounted now.
// Both end in the support log.
InstallResult RunCheckedInstallJob(const SelectionState& state, const std::filesystem::path& appFolder,
                                   const std::string& card, int& errorCode, const CardCheckRequest& request,
                                   const InstallProgressCallback& progress = {});

}  // namespace norvel
