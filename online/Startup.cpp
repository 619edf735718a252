/*
 * Runs the online steps of the start in order and gathers their results in a StartupOutcome. An
 * installer handed over by the bootstrap ends the sequence; otherwise the update check fills the
 * base address that the notice board then needs, so those two cannot change places. Both the
 * installer and the updater pass PrepareVerifiedProgram before Start sees them. Callbacks that are
 * not set in the context are skipped, except that StartProgram stands in for startProgram.
 */
#include "online/Startup.h"

#include <sys/stat.h>

#include "online/Download.h"
#include "online/ProgramNames.h"
#include "online/Signature.h"
#include "online/UpdateCheck.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/TempFile.h"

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

void Preparing(const OnlineContext& context, bool preparing) {
    if (context.preparingInstaller) {
        context.preparingInstaller(preparing);
    }
}

// The installer in a temporary file, from which it is started; its signature's temporary file is
// removed once read, and so is the installer's when it is not to be started.
bool FetchVerifiedInstaller(const OnlineContext& context, std::filesystem::path& installer) {
    installer = MakeTempFileName(kInstallerName);
    if (installer.empty()) {
        return false;
    }
    bool verified = false;
    if (DownloadFile(context.settings.downloadBase + kInstallerName, installer, kInstallerLimits) > 0) {
        // A program that fails the check counts as a failed fetch.
        const auto signature = MakeTempFileName(SignatureName(kInstallerName));
        verified =
            !signature.empty() &&
            DownloadFile(context.settings.downloadBase + SignatureName(kInstallerName), signature,
                         kSignatureLimits) > 0 &&
            PrepareVerifiedProgram(installer, signature, context.settings.updatePublicKey, kInstallerName);
        std::error_code ignored;
        std::filesystem::remove(signature, ignored);
    }
    // The one place that cleans up after every failure past the temporary name: a failed fetch of
    // either file or a refused signature.
    if (!verified) {
        std::error_code ignored;
        std::filesystem::remove(installer, ignored);
    }
    return verified;
}

}  // namespace

bool IsSetupInstalled(const std::filesystem::path& appFolder) {
    struct stat st {};
    // lstat looks at the entry itself, so even a link whose target is gone counts as the marker.
    return ::lstat((appFolder / kInstalledMarkerName).c_str(), &st) == 0;
}

bool RunFirstRunBootstrap(const OnlineContext& context) {
    if (IsSetupInstalled(context.appFolder)) {
        return false;
    }
    Preparing(context, true);
    std::filesystem::path installer;
    const bool fetched = FetchVerifiedInstaller(context, installer);
    // Comes before the result is looked at, so the preparing state ends on failure too, and before
    // the message is shown.
    Preparing(context, false);
    if (!fetched) {
        return false;
    }
    Show(context, kBootstrapText);
    Start(context, installer);
    return true;
}

StartupOutcome RunStartupOnlineSteps(const OnlineContext& context) {
    StartupOutcome outcome;
    // Every step keeps what it fetches in the program folder: without one, none of them runs.
    if (context.appFolder.empty()) {
        return outcome;
    }
    if (RunFirstRunBootstrap(context)) {
        outcome.installerStarted = true;
        outcome.endWindow = true;
        return outcome;
    }
    outcome.updateAvailable =
        CheckForUpdates(context.appFolder, context.settings.downloadBase, outcome.updateBaseUrl);
    // Without an askYesNo callback the prompt counts as answered with No.
    if (outcome.updateAvailable && context.askYesNo && context.askYesNo(kUpdatePromptText)) {
        const auto updater = context.appFolder / kUpdaterName;
        if (PrepareVerifiedProgram(updater, context.appFolder / SignatureName(kUpdaterName),
                                   context.settings.updatePublicKey, kUpdaterName)) {
            outcome.updaterStarted = Start(context, updater);
        } else {
            Show(context, kUpdaterRefusedText);
        }
        // Set whether the updater was started or refused; the notice board below is still loaded.
        outcome.endWindow = true;
    }
    // When the update description could not be fetched, updateBaseUrl is still empty here and no
    // pictures are fetched.
    outcome.board = LoadNoticeBoard(context.appFolder, context.settings.downloadBase, outcome.updateBaseUrl);
    return outcome;
}

}  // namespace norvel
