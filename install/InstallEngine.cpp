#include "install/InstallEngine.h"

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "install/InstallPlanner.h"
#include "install/InstallResultText.h"
#include "install/InstallRunner.h"
#include "install/card/CardLock.h"
#include "install/card/CardRoot.h"
#include "install/card/PreparedFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

// A failure of the engine's own, before anything is written.
InstallOutcome Refused(int code, std::string step, const fs::path& driveRoot, int error, std::string reason) {
    InstallOutcome outcome;
    outcome.code = code;
    outcome.details.step = std::move(step);
    outcome.details.file = driveRoot;
    outcome.details.error = error;
    outcome.details.reason = std::move(reason);
    return outcome;
}

// Removes the hidden temporary copies an interrupted installation left in the folders this plan
// writes to; how many went.
int RemoveLeftovers(const CardRoot& card, const InstallPlan& plan) {
    std::set<fs::path> folders;
    int removed = 0;
    for (const CardOp& op : plan.ops) {
        if ((op.kind == CardOpKind::kCopy || op.kind == CardOpKind::kWrite) &&
            folders.insert(op.path.parent_path()).second) {
            removed += RemoveCopyLeftovers(card, op.path.parent_path());
        }
    }
    return removed;
}

}  // namespace

InstallOutcome InstallEngine::Run(const SelectionState& state, const fs::path& appFolder,
                                  const fs::path& driveRoot, const InstallProgressCallback& progress) const {
    const std::optional<InstallChoice> choice = ChoiceOf(state);
    if (driveRoot.empty() || !choice) {
        return {};
    }
    // Every card path of this installation is resolved beneath this one descriptor.
    const CardRoot card(driveRoot);
    // One installation per card: a second one (another window, norvel-cli) would clear away the
    // copies this one has yet to rename into place, and both would end up half done.
    const CardLock lock(card);
    if (lock.InUse()) {
        return Refused(kCardInUseCode, "lock card", driveRoot, EWOULDBLOCK,
                       "다른 설치가 이 카드에 쓰고 있습니다");
    }
    InstallPlanner planner(*choice, appFolder, driveRoot, card);
    InstallPlan plan = planner.Plan();
    // What a killed or cut-short installation left beside the files is taken away first, so that the
    // space check sees the card as it will be written; the plan is made again when it held anything.
    if (RemoveLeftovers(card, plan) > 0) {
        plan = planner.Plan();
    }
    // A plan bound to fail at a step runs up to that step; only a plan that completes is held to
    // the card's free space before anything is written. Where the count errs, the runner's first
    // phase finds the full card and leaves it as it was.
    if (!plan.failsAtEnd && !plan.Fits()) {
        return Refused(kCardFullCode, "check free space", driveRoot, 0,
                       CardRoomText(plan.bytesNeeded, plan.bytesFree));
    }
    return InstallRunner::Run(card, plan, progress, verify_);
}

InstallPlan InstallEngine::Plan(const SelectionState& state, const fs::path& appFolder,
                                const fs::path& driveRoot) const {
    const std::optional<InstallChoice> choice = ChoiceOf(state);
    if (driveRoot.empty() || !choice) {
        return InstallPlan{};
    }
    const CardRoot card(driveRoot);
    return InstallPlanner(*choice, appFolder, driveRoot, card).Plan();
}

}  // namespace norvel
