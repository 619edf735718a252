#include "install/InstallJob.h"

#include <utility>

#include "install/InstallEngine.h"
#include "install/InstallLog.h"
#include "install/InstallResultText.h"

namespace norvel {

InstallResult RunInstallJob(const SelectionState& state, const std::filesystem::path& appFolder,
                            const std::filesystem::path& card, int& errorCode,
                            const InstallProgressCallback& progress, const std::string& cardCheck) {
    InstallOutcome outcome = InstallEngine().Run(state, appFolder, card, progress);
    errorCode = ShownInstallCode(outcome, errorCode);
    InstallResult result;
    result.success = outcome.success;
    result.code = errorCode;
    result.message = InstallResultMessage(result.success, result.code);
    result.details = std::move(outcome.details);
    result.details.cardCheck = cardCheck;
    result.written = result.details.written;
    // The same record for both front ends: the selection, the card, what was written and the
    // result. A log that cannot be written does not change the result.
    result.logged =
        AppendInstallLog(MakeInstallLogRecord(state, card, result.success, result.code, result.details));
    return result;
}

}  // namespace norvel
