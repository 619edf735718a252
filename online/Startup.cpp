#include "online/Startup.h"

#include <sys/stat.h>

#include "online/Download.h"
#include "online/ProgramNames.h"
#include "online/Signature.h"
#include "online/TempFile.h"
#include "online/UpdateCheck.h"
#include "platform/Process.h"

namespace norvel {

namespace {

bool Start(const OnlineContext& context, const std::filesystem::path& program) {
    return context.startProgram ? context.startProgram(program) : StartProgram(program);
}

void Show(const OnlineContext& context, const std::string& text) {
    if (context.showMessage) {
        context.showMessage(text);
    }
}

}  // namespace

bool IsSetupInstalled(const std::filesystem::path& appFolder) {
    struct stat st {};
    return ::lstat((appFolder / kInstalledMarkerName).c_str(), &st) == 0;
}

bool RunFirstRunBootstrap(const OnlineContext& context) {
    if (IsSetupInstalled(context.appFolder)) {
        return false;
    }
    const auto installer = MakeTempFileName(kInstallerName);
    if (installer.empty() || DownloadFile(context.settings.downloadBase + kInstallerName, installer) == 0) {
        return false;
    }
    // A program that fails the check counts as a failed fetch.
    const auto signature = MakeTempFileName(SignatureName(kInstallerName));
    if (signature.empty() ||
        DownloadFile(context.settings.downloadBase + SignatureName(kInstallerName), signature) == 0 ||
        !PrepareVerifiedProgram(installer, signature, context.settings.updatePublicKey)) {
        return false;
    }
    Show(context, kBootstrapText);
    Start(context, installer);
    return true;
}

StartupOutcome RunStartupOnlineSteps(const OnlineContext& context) {
    StartupOutcome outcome;
    if (RunFirstRunBootstrap(context)) {
        outcome.installerStarted = true;
        outcome.endWindow = true;
        return outcome;
    }
    outcome.updateAvailable =
        CheckForUpdates(context.appFolder, context.settings.downloadBase, outcome.updateBaseUrl);
    if (outcome.updateAvailable && context.askYesNo && context.askYesNo(kUpdatePromptText)) {
        const auto updater = context.appFolder / kUpdaterName;
        if (PrepareVerifiedProgram(updater, context.appFolder / SignatureName(kUpdaterName),
                                   context.settings.updatePublicKey)) {
            outcome.updaterStarted = Start(context, updater);
        } else {
            Show(context, kUpdaterRefusedText);
        }
        outcome.endWindow = true;
    }
    outcome.board = LoadNoticeBoard(context.appFolder, context.settings.downloadBase, outcome.updateBaseUrl);
    return outcome;
}

}  // namespace norvel
