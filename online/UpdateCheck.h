// The update check: UpdateInfo.cfg on the vendor's server lists items of the program folder with the
// version each should have; the first item that is missing, older or cannot be judged means that an
// update is available. The check may fetch the updater into the program folder, nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/VersionInfo.h"
#include "online/Download.h"

namespace norvel {

// -1, 0 or +1 as `local` is older than, equal to or newer than `server`. Each is four decimal
// numbers separated by '.' or ',' with or without blanks, compared numerically in order; numbers
// that are missing count as 0.
int CompareVersions(std::string_view local, std::string_view server);

// What the check learns about the program folder. Paths are built under the program folder from the
// names in the file. Tests and the fuzz target stand in their own answers.
class LocalItems {
  public:
    virtual ~LocalItems() = default;
    // A directory entry of exactly that name, file or folder.
    virtual bool Exists(const std::filesystem::path& path) const;
    virtual VersionStrings Version(const std::filesystem::path& path) const;
    // The INI value with the private-profile rules, empty when missing or unreadable.
    virtual std::string IniValue(const std::filesystem::path& file, std::string_view section,
                                 std::string_view key) const;
    // The low 32 bits of the file's size, or 0xFFFFFFFF when it cannot be read.
    virtual std::uint32_t Size(const std::filesystem::path& path) const;
};

struct UpdateInfoResult {
    bool updateAvailable = false;
    bool fetchUpdater = false;  // a [MainProgram] entry for the window or the updater asked for it
    std::string updateBaseUrl;  // the last [MainURL] token read before the check ended, UTF-8
};

// Walks the content of an UpdateInfo.cfg (single-byte text) against the program folder.
UpdateInfoResult EvaluateUpdateInfo(std::string_view content, const std::filesystem::path& appFolder,
                                    const LocalItems& local);

// Fetches `url` into `localPath`, but only when the update check found a download base
// (`updateBaseUrl` not empty), whatever base `url` was built from. True when bytes arrived.
bool FetchFromUpdateSite(const std::filesystem::path& localPath, const std::string& url,
                         const std::string& updateBaseUrl, const FetchLimits& limits);

// Fetches `downloadBase` + "UpdateInfo.cfg" into a temporary file and evaluates it; when the window or
// the updater is out of date, fetches the updater and its signature into the program folder. Sets
// `updateBaseUrl` from the file. A file that cannot be fetched or read means no update; one that
// cannot be opened writes "Error " to the standard error stream.
bool CheckForUpdates(const std::filesystem::path& appFolder, const std::string& downloadBase,
                     std::string& updateBaseUrl);

}  // namespace norvel
