#include "install/InstallEngine.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "install/FilePrimitives.h"
#include "install/InstallPlanner.h"
#include "install/InstallRunner.h"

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
    const InstallPlan plan = InstallPlanner(*choice, appFolder, driveRoot, card).Plan();
    // A plan bound to fail at a step runs up to that step; only a plan that completes is held to
    // the card's free space, so that a full card never ends up with half a new installation.
    if (!plan.failsAtEnd && !plan.Fits()) {
        return Refused(kCardFullCode, "check free space", driveRoot, 0,
                       "이 설치에는 카드에 " + std::to_string(plan.bytesNeeded) +
                           "바이트가 더 필요한데, 빈 공간은 " + std::to_string(plan.bytesFree) +
                           "바이트입니다");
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
