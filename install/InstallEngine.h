// The installation engine: everything the Install button does to a memory card. It holds the card
// for the one installation, plans it (InstallPlanner.h), holds the plan to the card's free space,
// and runs it (InstallRunner.h) through five stages: launchers, folders, files, flush, verify. The
// window and norvel-cli both drive it, through RunInstallJob (InstallJob.h). It keeps nothing from
// one installation to the next.
#pragma once

#include <filesystem>

#include "catalogue/Selection.h"
#include "install/InstallOutcome.h"
#include "install/InstallPlan.h"
#include "install/InstallProgress.h"

namespace norvel {

class InstallEngine {
  public:
    // Installs the selection from `appFolder`/Data onto the card whose root folder is `driveRoot`,
    // reporting progress to `progress`. Success when every stage completed and the card was flushed.
    InstallOutcome Run(const SelectionState& state, const std::filesystem::path& appFolder,
                       const std::filesystem::path& driveRoot,
                       const InstallProgressCallback& progress = {}) const;

    // What Run would do, reading the card and writing nothing; an empty plan for an incomplete
    // selection.
    InstallPlan Plan(const SelectionState& state, const std::filesystem::path& appFolder,
                     const std::filesystem::path& driveRoot) const;

    // Whether Run reads every written file back from the card after the flush; on by default.
    void SetVerifyAfterWriting(bool verify) { verify_ = verify; }

  private:
    bool verify_ = true;
};

}  // namespace norvel
