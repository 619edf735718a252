// The program's settings: NorvelSetup.ini, section [Settings], first in the program folder, then,
// key by key overriding it, in the user's configuration folder. The compiled-in defaults send no
// traffic (hosts under the reserved .invalid domain) and trust no signing key.
#pragma once

#include <filesystem>
#include <string>

namespace norvel {

inline constexpr char kSettingsFileName[] = "NorvelSetup.ini";
inline constexpr char kDefaultDownloadBase[] = "http://norvel.invalid/download/";
inline constexpr char kDefaultProductSiteBase[] = "http://norvel.invalid/";

struct Settings {
    std::string downloadBase = kDefaultDownloadBase;        // ends with '/'
    std::string productSiteBase = kDefaultProductSiteBase;  // base of the manual's product pages
    std::string updatePublicKey;                            // minisign public key line; empty: trust nothing
};

// $XDG_CONFIG_HOME/norvel/NorvelSetup.ini, or ~/.config/norvel/NorvelSetup.ini when the variable is
// unset or not absolute; empty when neither the variable nor HOME is usable.
std::filesystem::path UserSettingsFile();

// Reads the program folder's file, then the user's. A missing or unreadable file is no error: the
// defaults (or the program folder's values) hold. An empty value counts as not set.
Settings LoadSettings(const std::filesystem::path& appFolder);
Settings LoadSettings(const std::filesystem::path& appFolderFile, const std::filesystem::path& userFile);

}  // namespace norvel
