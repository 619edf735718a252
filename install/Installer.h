// The installation engine: everything the Install button does to a memory card, in three stages
// run in a fixed order (launchers, card preparation, deployment of the trip files and Trip.ini).
// The window and norvel-cli both drive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "catalogue/Catalogue.h"
#include "catalogue/Selection.h"

namespace norvel {

// Set when everything was written but flushing it to the card failed, so the user must not pull
// the card believing the installation is on it.
inline constexpr int kFlushFailedCode = 21;

// Where an installation is: the stage it runs ("launchers", "folders", "files", "flush"), the card
// file it works on (empty between files), and the bytes copied so far of those it plans to copy.
struct InstallProgress {
    std::string stage;
    std::filesystem::path file;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesPlanned = 0;  // 0 while unknown
};

// Called on the thread that runs the installation; it must not call back into the engine.
using InstallProgressCallback = std::function<void(const InstallProgress&)>;

class InstallEngine {
  public:
    // Code of the step that failed last; kept across installations of one run, -1 before any.
    int InstallErrorCode = -1;
    // Full path of the launcher chosen for the current device; empty when it needs none.
    std::filesystem::path LauncherSource;

    // Installs the selection from `appFolder`/Data onto the card whose root folder is `driveRoot`.
    // True when every stage completed and the card was flushed.
    bool RunInstallation(const SelectionState& state, const std::filesystem::path& appFolder,
                         const std::filesystem::path& driveRoot);

    // Takes the selection and the folders an installation works with, and empties LauncherSource;
    // false for an incomplete selection. RunInstallation starts with it; the stages below can then
    // also be run one by one.
    bool BeginInstallation(const SelectionState& state, const std::filesystem::path& appFolder,
                           const std::filesystem::path& driveRoot);
    std::filesystem::path SourceDir() const { return sourceDir_; }

    // Receives the engine's progress from then on; an empty callback stops it. Never changes a result.
    void SetProgressCallback(InstallProgressCallback callback) { progress_ = std::move(callback); }

    // The stages, for the selection given to BeginInstallation.
    bool InstallLaunchers(const std::filesystem::path& driveRoot, const std::filesystem::path& sourceDir);
    // Returns the card-relative trip folder ("IBox/TRIP"), empty on failure.
    std::string PrepareTargetFolder(const std::filesystem::path& driveRoot);
    bool DeployTripFiles(const std::filesystem::path& sourceDir, const std::filesystem::path& targetDir);
    bool WriteTripIni(const std::filesystem::path& tripIni);

  private:
    bool Fail(int code);
    void Report(std::string_view stage, const std::filesystem::path& file = {});
    bool Copy(const std::filesystem::path& from, const std::filesystem::path& to, int code);
    bool InstallDrivers(const std::filesystem::path& sourceDir, const std::filesystem::path& folder);
    bool DeployPlatformExtras(const std::filesystem::path& targetDir);

    const Vehicle* vehicle_ = nullptr;
    const Navigation* navigation_ = nullptr;
    const TripType* trip_ = nullptr;
    const KeyKit* keyKit_ = nullptr;
    bool navIsSerial_ = false;
    std::filesystem::path driveRoot_;
    std::filesystem::path dataDir_;
    std::filesystem::path sourceDir_;
    InstallProgressCallback progress_;
    InstallProgress current_;
};

// The text of the result message box.
std::string InstallResultMessage(bool success, int errorCode);

}  // namespace norvel
