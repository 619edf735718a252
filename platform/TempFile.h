// Temporary files: new, empty, uniquely named files in the system's temporary folder, which
// receive fetched files and driver files moved off a card. The program never removes them.
#pragma once

#include <filesystem>
#include <string_view>

namespace norvel {

// The temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path TempFolder();

// Creates a new empty file (mode 0600, created exclusively) in the temporary folder, named after
// the first three characters of `prefix`, one to four hexadecimal digits and ".TMP", and returns its
// full path; the empty path when no such file could be made. `prefix` is a file name such as
// "UpdateInfo.cfg"; a prefix with a path separator is refused.
std::filesystem::path MakeTempFileName(std::string_view prefix);

}  // namespace norvel
