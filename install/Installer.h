// The installation engine: everything the Install button does to a memory card, in three stages
// run in a fixed order (launchers, card preparation, deployment of the trip files and Trip.ini).
// The window and norvel-cli both drive it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Selection.h"
#include "install/FilePrimitives.h"
#include "install/InstallCode.h"

namespace norvel {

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

// The stages of an installation, in the order they run.
enum class InstallStage { kLaunchers, kFolders, kFiles, kFlush, kVerify };

// "launchers", "folders", "files", "flush", "verify".
std::string_view InstallStageName(InstallStage stage);

// Where an installation is: its stage, the card file it works on (card-relative, "/" separated,
// empty between files), and the bytes written so far of all those it plans to write, which are known
// from the first report on.
struct InstallProgress {
    InstallStage stage = InstallStage::kLaunchers;
    std::filesystem::path file;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesPlanned = 0;
};

// Called on the thread that runs the installation; it must not call back into the engine.
using InstallProgressCallback = std::function<void(const InstallProgress&)>;

// One card operation of an installation.
enum class CardOpKind { kMkdir, kMove, kCopy, kWrite, kDelete };
std::string_view CardOpName(CardOpKind kind);  // "mkdir", "move", "copy", "write", "delete"

struct CardOp {
    CardOpKind kind = CardOpKind::kCopy;
    InstallStage stage = InstallStage::kLaunchers;
    std::string step;              // as the details name it: "copy", "make folder", "move aside", ...
    int code = 0;                  // set when it fails; 0 for an operation whose failure is ignored
    std::filesystem::path path;    // the card entry made, written, moved to or removed
    std::filesystem::path source;  // the file copied or moved (a template for a written Trip.ini)
    std::string text;              // what a write puts in the file
    bool replace = true;           // a copy or write may replace an existing file
    bool offCard = false;          // a move into the temporary folder, off the card
    // The launcher renamed over the navigation program right after the program's copy just before
    // it went to its saved name: the two go into place together.
    bool afterMove = false;
    // The copies written so far go into place before this one, to give back what they replace: the
    // card has no room for all of them beside the old files at once.
    bool commitBefore = false;
    // The old file is overwritten in place: the card has no room for a copy beside it.
    bool inPlace = false;
    std::uint64_t bytes = 0;  // bytes written
    std::uint64_t added = 0;  // allocated on the card
    std::uint64_t freed = 0;  // given back on the card
    // What overwriting the old file in place would allocate besides its own clusters; empty when
    // it cannot be (no old file, another link to it, no replacing).
    std::optional<std::uint64_t> inPlaceAdds;
};

// What an installation will do to a card, decided before anything is written. When a step is bound
// to fail (a file missing in Data, a read-only file on the card), the plan ends with it, and running
// the plan does everything before it and then fails with its code.
struct InstallPlan {
    bool selectionComplete = false;
    std::vector<CardOp> ops;
    bool failsAtEnd = false;
    int failCode = kNoInstallCode;  // a device without a launcher entry fails without a code
    std::string failStep;
    std::filesystem::path failFile;
    std::filesystem::path failSource;
    int failErrno = 0;
    std::string targetFolder;  // card-relative trip folder, empty when planning stopped before it
    std::uint64_t bytesToCopy = 0;
    // Free bytes the card must have for the plan's peak, when every copy is written beside the
    // file it replaces and they all go into place at the end.
    std::uint64_t bytesNeeded = 0;
    std::uint64_t bytesFree = 0;
    std::uint64_t clusterBytes = 1;
    bool spaceKnown = false;  // a card that reports no size is not held to one
    // Short of bytesNeeded, the plan still fits by placing the copies in batches and overwriting
    // some files in place (commitBefore, inPlace).
    bool fitsInBatches = false;
    bool Fits() const { return !spaceKnown || bytesNeeded <= bytesFree || fitsInBatches; }
};

class InstallEngine {
  public:
    // Code of the step that failed last; kept across installations of one run, -1 before any.
    int installErrorCode = kNoInstallCode;
    // Full path of the launcher chosen for the current device; empty when it needs none.
    std::filesystem::path launcherSource;

    // Installs the selection from `appFolder`/Data onto the card whose root folder is `driveRoot`.
    // True when every stage completed and the card was flushed.
    bool RunInstallation(const SelectionState& state, const std::filesystem::path& appFolder,
                         const std::filesystem::path& driveRoot);

    // What RunInstallation would do, reading the card and writing nothing.
    InstallPlan PlanInstallation(const SelectionState& state, const std::filesystem::path& appFolder,
                                 const std::filesystem::path& driveRoot);

    // Takes the selection and the folders an installation works with, and empties launcherSource;
    // false for an incomplete selection. RunInstallation starts with it; the stages below can then
    // also be run one by one.
    bool BeginInstallation(const SelectionState& state, const std::filesystem::path& appFolder,
                           const std::filesystem::path& driveRoot);
    std::filesystem::path SourceDir() const { return sourceDir_; }
    // The card's root folder, absolute and without a trailing separator.
    const std::filesystem::path& CardPath() const { return card_.Path(); }

    // What the last RunInstallation did.
    const InstallDetails& Details() const { return details_; }

    // Whether RunInstallation reads every written file back from the card after the flush; on by
    // default.
    void SetVerifyAfterWriting(bool verify) { verify_ = verify; }

    // Receives the engine's progress from then on; an empty callback stops it. Never changes a result.
    void SetProgressCallback(InstallProgressCallback callback) { progress_ = std::move(callback); }

    // The stages, for the selection given to BeginInstallation; each plans its own operations and
    // carries them out.
    bool InstallLaunchers(const std::filesystem::path& driveRoot, const std::filesystem::path& sourceDir);
    // Returns the card-relative trip folder ("IBox/TRIP"), empty on failure.
    std::string PrepareTargetFolder(const std::filesystem::path& driveRoot);
    bool DeployTripFiles(const std::filesystem::path& sourceDir, const std::filesystem::path& targetDir);

  private:
    struct WrittenFile {
        std::filesystem::path file;
        std::filesystem::path source;
        std::optional<std::string> text;  // what was written, when not a copy of `source`
    };
    // What the card holds at a path while planning: the card itself, changed by the operations
    // planned so far.
    struct Entry {
        bool exists = false;
        bool folder = false;
        bool regular = false;
        bool readOnly = false;
        std::uint64_t size = 0;
        std::uint64_t blocks = 0;  // allocated bytes
        std::uint64_t links = 1;
    };
    struct Prepared;

    // Planning.
    void StartPlan();
    void PlanAllStages();
    bool PlanLaunchers();
    bool PlanTargetFolder();
    bool PlanTripFiles(const std::filesystem::path& targetDir);
    bool PlanDrivers(const std::filesystem::path& folder);
    bool PlanPlatformExtras(const std::filesystem::path& targetDir);
    bool PlanTripIni(const std::filesystem::path& tripIni);
    Entry Look(const std::filesystem::path& path);
    void Put(const std::filesystem::path& path, const Entry& entry);
    bool PlanFolder(const std::filesystem::path& folder, int code);
    bool PlanCopy(const std::filesystem::path& from, const std::filesystem::path& to, int code,
                  bool replace = true, bool afterMove = false);
    bool PlanWrite(const std::filesystem::path& file, std::string text, int code, const std::string& step,
                   const std::filesystem::path& source = {});
    bool PlanDelete(const std::filesystem::path& file, int code);
    bool PlanMoveAside(const std::filesystem::path& file, int code);
    bool PlanFail(int code, std::string_view step, const std::filesystem::path& file,
                  const std::filesystem::path& source = {}, int error = 0);
    CardOp& AddOp(CardOpKind kind, std::string_view step, int code, const std::filesystem::path& path,
                  const std::filesystem::path& source = {});
    void CountSpace();
    std::optional<std::uint64_t> SimulateSpace(std::optional<std::uint64_t> free,
                                               std::vector<CardOp>& ops) const;
    static int RefusedDestination(const Entry& parent, bool parentIsRoot, const Entry& entry, bool replace);

    // Carrying a plan out.
    bool Execute();
    bool ReplaceHostProgram(std::size_t move);
    bool Prepare(std::size_t index, std::vector<Prepared>& pending);
    bool CardFull(std::vector<Prepared>& pending);
    bool Commit(std::vector<Prepared>& pending, bool last);
    bool Barrier();
    void Placed(const CardOp& op);
    bool Fail(int code);
    void Step(std::string_view step, const std::filesystem::path& file,
              const std::filesystem::path& source = {});
    void Report(InstallStage stage, const std::filesystem::path& file = {});
    void EnterStage(InstallStage stage);
    void UseCard(const std::filesystem::path& driveRoot);
    bool VerifyWritten();
    void RemoveMadeInTemp();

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
    InstallStage planStage_ = InstallStage::kLaunchers;
    bool verify_ = true;
    bool syncfsReaches_ = true;
    bool stageEntered_ = false;
    bool commitFailed_ = false;
    bool directoriesInClusters_ = false;  // FAT and exFAT through FUSE: a folder grows by clusters
    std::vector<std::filesystem::path> madeFolders_;
    InstallPlan plan_;
    std::map<std::string, Entry> entries_;
    InstallDetails details_;
    std::vector<WrittenFile> written_;
    std::vector<std::filesystem::path> madeInTemp_;
    std::set<std::filesystem::path> cleanedFolders_;
    std::set<std::filesystem::path> renamedFolders_;
    std::string step_;
    std::filesystem::path stepFile_;
    std::filesystem::path stepSource_;
    int stepError_ = 0;
};

// The text of the result message box.
std::string InstallResultMessage(bool success, int errorCode);

}  // namespace norvel
