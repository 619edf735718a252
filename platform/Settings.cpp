#include "platform/Settings.h"

#include <cstdlib>

#include "platform/IniFile.h"

namespace norvel {

namespace {

void Override(std::string& value, const char* key, const std::filesystem::path& file) {
    if (file.empty()) {
        return;
    }
    std::string read = GetPrivateProfileString("Settings", key, "", file);
    if (!read.empty()) {
        value = std::move(read);
    }
}

}  // namespace

std::filesystem::path UserSettingsFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return base / "norvel" / kSettingsFileName;
}

Settings LoadSettings(const std::filesystem::path& appFolderFile, const std::filesystem::path& userFile) {
    Settings settings;
    for (const auto& file : {appFolderFile, userFile}) {
        Override(settings.downloadBase, "DownloadBase", file);
        Override(settings.productSiteBase, "ProductSiteBase", file);
        Override(settings.updatePublicKey, "UpdatePublicKey", file);
    }
    return settings;
}

Settings LoadSettings(const std::filesystem::path& appFolder) {
    return LoadSettings(appFolder.empty() ? std::filesystem::path() : appFolder / kSettingsFileName,
                        UserSettingsFile());
}

}  // namespace norvel
