// The vendor's description files (UpdateInfo.cfg, NoticeInfo.cfg): fetched into a temporary file,
// read whole into memory up to their cap, and the temporary file removed again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "online/Download.h"

namespace norvel {

inline constexpr std::size_t kMaxDescriptionFile = kDescriptionFileLimits.maxBytes;

// The file's first kMaxDescriptionFile bytes (all of a smaller file); nothing when it cannot be opened.
std::optional<std::string> ReadDescriptionFile(const std::filesystem::path& path);

// Fetches `url` into a new temporary file named after `name`, reads it and removes it. Nothing when
// no temporary file could be made or opened; an empty content when the fetch failed.
std::optional<std::string> FetchDescriptionFile(const std::string& url, std::string_view name);

}  // namespace norvel
