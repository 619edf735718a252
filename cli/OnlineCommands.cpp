// norvel-cli check-updates and notice: the online steps of the window's start, run headless.
#include <algorithm>
#include <optional>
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

struct UpdateChecked {
    fs::path appFolder;
    Settings settings;
    bool available = false;
    std::string updateBaseUrl;
};

// The first online step of the window's start, which the notice board follows for the [MainURL] its
// pictures depend on. The online steps keep what they fetch in the program folder; without one they
// do not run, and `status` is what the command ends with.
std::optional<UpdateChecked> CheckUpdatesAsAtStart(const Args& args, int& status) {
    const auto appFolder = NeededAppFolder(args, status);
    if (!appFolder) {
        return std::nullopt;
    }
    UpdateChecked checked;
    checked.appFolder = *appFolder;
    checked.settings = LoadSettings(*appFolder);
    checked.available =
        CheckForUpdates(checked.appFolder, checked.settings.downloadBase, checked.updateBaseUrl);
    return checked;
}

}  // namespace

int RunCheckUpdatesCommand(const Args& args) {
    int status = kOk;
    const auto checked = CheckUpdatesAsAtStart(args, status);
    if (!checked) {
        return status;
    }
    Print(Json{{"updateAvailable", checked->available}, {"updateBaseUrl", checked->updateBaseUrl}});
    return kOk;
}

int RunNoticeCommand(const Args& args) {
    int status = kOk;
    const auto checked = CheckUpdatesAsAtStart(args, status);
    if (!checked) {
        return status;
    }
    const NoticeBoard board =
        LoadNoticeBoard(checked->appFolder, checked->settings.downloadBase, checked->updateBaseUrl);
    Json labels = Json::array();
    for (const NoticeLabel& label : board.labels) {
        labels.push_back(Json{{"text", label.text}, {"url", label.url}, {"visible", label.visible}});
    }
    Json doc;
    doc["noticeBaseUrl"] = board.noticeBaseUrl;
    doc["tileLinks"] = board.tileLinks;
    doc["labels"] = labels;
    doc["lineShown"] = board.lineShown;
    doc["pictures"] = StoredPictures(checked->appFolder);
    Print(doc);
    return kOk;
}

}  // namespace norvel::cli
