// norvel-cli check-updates and notice: the online steps of the window's start, run headless.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Common.h"
#include "online/NoticeBoard.h"
#include "online/UpdateCheck.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"

namespace norvel::cli {

namespace fs = std::filesystem;

namespace {

// --app-folder DIR, or the folder of norvel-cli.
std::optional<fs::path> AppFolder(const Args& args, std::string& error) {
    const auto app = args.options.find("app-folder");
    if (app == args.options.end()) {
        return ProgramFolder();
    }
    struct stat st {};
    if (::stat(app->second.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "program folder \"" + app->second + "\" does not exist";
        return std::nullopt;
    }
    return fs::path(app->second);
}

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
    if (auto unknown = UnknownOption(args, {"app-folder"})) {
        return BadArguments(*unknown);
    }
    std::string error;
    const auto appFolder = AppFolder(args, error);
    if (!appFolder) {
        return BadArguments(error);
    }
    const Settings settings = LoadSettings(*appFolder);
    std::string updateBaseUrl;
    const bool available = CheckForUpdates(*appFolder, settings.downloadBase, updateBaseUrl);
    Print(Json{{"updateAvailable", available}, {"updateBaseUrl", updateBaseUrl}});
    return kOk;
}

int RunNoticeCommand(const Args& args) {
    if (auto unknown = UnknownOption(args, {"app-folder"})) {
        return BadArguments(*unknown);
    }
    std::string error;
    const auto appFolder = AppFolder(args, error);
    if (!appFolder) {
        return BadArguments(error);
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
