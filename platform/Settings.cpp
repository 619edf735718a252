/*
 * Lays the values of up to two ini files over the compiled-in defaults, key by key, so that a key
 * absent from both keeps its default.
 */
#include "platform/Settings.h"

#include <cstdlib>

#include "platform/IniFile.h"
#include "platform/UserFolders.h"

namespace norvel {

namespace {

void Override(std::string& value, const char* key, const std::filesystem::path& file) {
    if (file.empty()) {
        return;
    }
    // A missing key and an empty value both read as "", so the user's file can replace a value of
    // the program folder's file but not blank it.
    std::string read = GetPrivateProfileString("Settings", key, "", file);
    if (!read.empty()) {
        value = std::move(read);
    }
}

}  // namespace

std::filesystem::path UserSettingsFile() {
    const std::filesystem::path base = UserBaseFolder("XDG_CONFIG_HOME", ".config");
    return base.empty() ? base : base / "norvel" / kSettingsFileName;
}

Settings LoadSettings(const std::filesystem::path& appFolderFile, const std::filesystem::path& userFile) {
    Settings settings;
    // The order is the precedence: the last file with a value wins.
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
