// The user's own base folders of the XDG layout: settings, state and caches.
#pragma once

#include <filesystem>

namespace norvel {

// $`variable` when it names an absolute folder, else `belowHome` in $HOME when that is absolute
// ("XDG_CACHE_HOME", ".cache" gives ~/.cache); empty when neither is.
std::filesystem::path UserBaseFolder(const char* variable, const std::filesystem::path& belowHome);

// Makes every folder of `path` that is missing, private to the user (mode 0700). False when one
// could not be made.
bool MakePrivateFolders(const std::filesystem::path& path);

}  // namespace norvel
