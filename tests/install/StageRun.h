// One stage of an installation run alone, planned on the card as the stages before it left it: for
// the tests that change the card between the stages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/InstallEntries.h"
#include "install/InstallPlanner.h"
#include "install/InstallRunner.h"

namespace norvel::test {

struct StageRun {
    InstallOutcome outcome;
    std::string targetFolder;  // the trip folder the stage made; empty when it failed or made none
};

// Plans the entries of `stage` of an installation of `choice` from `app`/Data onto the card at
// `drive`, opened as `card`, and runs them, without reading the files back.
inline StageRun RunStage(const InstallChoice& choice, InstallStage stage, const std::filesystem::path& app,
                         const std::filesystem::path& drive, const CardRoot& card) {
    std::vector<InstallEntry> entries;
    for (const InstallEntry& entry : InstallEntriesFor(*choice.trip, *choice.vehicle, *choice.navigation)) {
        if (entry.stage == stage) {
            entries.push_back(entry);
        }
    }
    const InstallPlan plan = InstallPlanner(choice, app, drive, card).PlanEntries(entries);
    StageRun run{InstallRunner::Run(card, plan, {}, false), {}};
    if (run.outcome.success) {
        run.targetFolder = plan.targetFolder;
    }
    return run;
}

}  // namespace norvel::test
