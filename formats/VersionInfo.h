#pragma once

// The version information that Windows executables carry, read from the file's bytes the way the original
// program read it with GetFileVersionInfo and VerQueryValue. The update check compares FileVersion with a
// published version; the installation engine tells the head unit's navigation programs from our launchers
// by ProductName. The files come from a user's memory card, so every structure is treated as hostile.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace norvel {

struct VersionStrings {
    bool ok = false;          // the file has a version resource with a translation entry
    std::string productName;  // UTF-8; empty when the key is absent
    std::string fileVersion;  // UTF-8; empty when the key is absent

    bool operator==(const VersionStrings&) const = default;
};

// Files larger than this are refused: no head-unit program comes near it.
inline constexpr std::uint64_t kMaxVersionFileSize = 256ull * 1024 * 1024;

// Reads ProductName and FileVersion from the first translation of the image's RT_VERSION resource.
// The image is the whole file's content.
VersionStrings ParseVersionStrings(std::span<const std::uint8_t> image);

// Same as ParseVersionStrings over the file's content; reads only the headers and structures it needs.
// A missing, unreadable or non-regular file, or one over kMaxVersionFileSize, gives ok=false.
VersionStrings ReadVersionStrings(const std::filesystem::path& path);

// The same from a file already opened for reading, which stays open.
VersionStrings ReadVersionStringsFrom(int fd);

}  // namespace norvel
