// The installation engine: everything the Install button does to a memory card, in three stages
// run in a fixed order (launchers, card preparation, deployment of the trip files and Trip.ini).
// The window and norvel-cli both drive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Selection.h"
#include "install/FilePrimitives.h"

namespace norvel {

// Set when everything was written but flushing it to the card failed, so the user must not pull
// the card believing the installation is on it.
inline constexpr int kFlushFailedCode = 21;
// Set before anything is written when the card has too little free space for the selection (the
// bytes it copies less those of the files it replaces), so a full card never ends up with half a new
// installation beside half the old one.
inline constexpr int kCardFullCode = 22;
// Set when a file read back from the card after the flush differs from what was written: a worn or
// counterfeit card that silently stores something else.
inline constexpr int kVerifyFailedCode = 23;

// What an installation did, for the details under the result message, norvel-cli --verbose and the
// support log. On failure: the step, the card file (or Data file) it worked on, the Data file it
// copied from, and the reason: the system's (`error`) or the engine's own (`reason`). Always: the
// card files written, in order.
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
};

// The details as lines of Korean text; empty when there is nothing to tell.
std::string InstallDetailsText(const InstallDetails& details, bool success);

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

    // What the last RunInstallation did.
    const InstallDetails& Details() const { return details_; }

    // Whether RunInstallation reads every written file back from the card after the flush; on by
    // default.
    void SetVerifyAfterWriting(bool verify) { verify_ = verify; }

    // Receives the engine's progress from then on; an empty callback stops it. Never changes a result.
    void SetProgressCallback(InstallProgressCallback callback) { progress_ = std::move(callback); }

    // The stages, for the selection given to BeginInstallation.
    bool InstallLaunchers(const std::filesystem::path& driveRoot, const std::filesystem::path& sourceDir);
    // Returns the card-relative trip folder ("IBox/TRIP"), empty on failure.
    std::string PrepareTargetFolder(const std::filesystem::path& driveRoot);
    bool DeployTripFiles(const std::filesystem::path& sourceDir, const std::filesystem::path& targetDir);
    bool WriteTripIni(const std::filesystem::path& tripIni);

  private:
    struct Plan {
        std::uint64_t bytesToCopy = 0;
        std::uint64_t bytesNeeded = 0;
        std::uint64_t clusterBytes = 1;
    };
    struct WrittenFile {
        std::filesystem::path file;
        std::filesystem::path source;
        std::optional<std::string> text;  // what was written, when not a copy of `source`
    };

    bool RunStages();
    bool CheckSpace();
    bool VerifyWritten();

    // The card operations of the stages. They note the step for the details and, while the space
    // check plans the installation, only record what they would copy.
    void Step(std::string_view step, const std::filesystem::path& file,
              const std::filesystem::path& source = {});
    bool Done(bool ok);
    bool Has(const std::filesystem::path& path);
    bool MakeFolder(const std::filesystem::path& folder);
    bool Delete(const std::filesystem::path& file);
    MoveResult Move(const std::filesystem::path& from, const std::filesystem::path& to);
    bool PutAside(const std::filesystem::path& file, std::string_view prefix);
    bool CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace);
    bool Write(const std::filesystem::path& file, std::string_view text);
    void Written(const std::filesystem::path& file, const std::filesystem::path& source,
                 std::optional<std::string> text);
    void CleanFolderOf(const std::filesystem::path& file);

    bool Fail(int code);
    void Report(std::string_view stage, const std::filesystem::path& file = {});
    // The stages given a drive root work on that card; the card is opened once per installation.
    void UseCard(const std::filesystem::path& driveRoot);
    CopyProgress BytesReporter();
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
    CardRoot card_;
    InstallProgressCallback progress_;
    InstallProgress current_;
    bool verify_ = true;
    bool planning_ = false;
    Plan plan_;
    InstallDetails details_;
    std::vector<WrittenFile> written_;
    std::set<std::filesystem::path> cleanedFolders_;
    std::string step_;
    std::filesystem::path stepFile_;
    std::filesystem::path stepSource_;
    int stepError_ = 0;
};

// The text of the result message box.
std::string InstallResultMessage(bool success, int errorCode);

}  // namespace norvel
