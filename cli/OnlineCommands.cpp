// norvel-cli check-updates and notice: the online steps of the window's start, run headless.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "online/NoticeBoard.h"
#include "online/UpdateCheck.h"
#include "platform/Settings.h"

namespace norvel::cli {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> StoredPictures(const fs::path& appFolder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(NoticeStore(appFolder), error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int RunCheckUpdatesCommand(const Args& args) {
    std::string error;
    const auto appFolder = AppFolderOption(args, error);
    if (!appFolder) {
        return BadArguments(error);
    }
    // The online steps keep what they fetch in the program folder; without one they do not run.
    if (appFolder->empty()) {
        return NoProgramFolder();
    }
    const Settings settings = LoadSettings(*appFolder);
    std::string updateBaseUrl;
    const bool available = CheckForUpdates(*appFolder, settings.downloadBase, updateBaseUrl);
    Print(Json{{"updateAvailable", available}, {"updateBaseUrl", updateBaseUrl}});
    return kOk;
}

int RunNoticeCommand(const Args& args) {
    std::string error;
    const auto appFolder = AppFolderOption(args, error);
    if (!appFolder) {
        return BadArguments(error);
    }
    // The online steps keep what they fetch in the program folder; without one they do not run.
    if (appFolder->empty()) {
        return NoProgramFolder();
    }
    const Settings settings = LoadSettings(*appFolder);
    // As at the window's start: the update check first, for the [MainURL] the pictures depend on.
    std::string updateBaseUrl;
    CheckForUpdates(*appFolder, settings.downloadBase, updateBaseUrl);
    const NoticeBoard board = LoadNoticeBoard(*appFolder, settings.downloadBase, updateBaseUrl);
    Json labels = Json::array();
    for (const NoticeLabel& label : board.labels) {
        labels.push_back(Json{{"text", label.text}, {"url", label.url}, {"visible", label.visible}});
    }
    Json doc;
    doc["noticeBaseUrl"] = board.noticeBaseUrl;
    doc["tileLinks"] = board.tileLinks;
    doc["labels"] = labels;
    doc["lineShown"] = board.lineShown;
    doc["pictures"] = StoredPictures(*appFolder);
    Print(doc);
    return kOk;
}

}  // namespace norvel::cli
