#include "install/InstallJob.h"

#include <utility>

#include "install/InstallLog.h"

namespace norvel {

InstallResult RunInstallJob(InstallEngine& engine, const SelectionState& state,
                            const std::filesystem::path& appFolder, const std::filesystem::path& card,
                            InstallProgressCallback progress) {
    engine.SetProgressCallback(std::move(progress));
    InstallResult result;
    result.success = engine.RunInstallation(state, appFolder, card);
    engine.SetProgressCallback({});
    result.code = engine.installErrorCode;
    result.message = InstallResultMessage(result.success, result.code);
    result.details = engine.Details();
    result.written = result.details.written;
    // The same record for both front ends: the selection, the card, what was written and the
    // result. A log that cannot be written does not change the result.
    result.logged = AppendInstallLog(MakeInstallLogRecord(state, card, result.success, engine));
    return result;
}

}  // namespace norvel
