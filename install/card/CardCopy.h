// The standalone copies: each written whole beside its destination, flushed and renamed into place
// by itself. An installation prepares all its files first instead (PreparedFile.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "install/card/CardRoot.h"
#include "install/card/CopyContent.h"

namespace norvel {

// Copies a regular file onto the card, replacing a regular destination unless it is read-only. The
// copy gets the card's mode for a new file (a replaced file keeps its own) and the source's
// modification time.
bool CopyOver(const CardRoot& card, const std::filesystem::path& source,
              const std::filesystem::path& destination, const CopyProgress& progress = {});

// Copies a regular file only when nothing exists at the destination.
bool CopyNoReplace(const CardRoot& card, const std::filesystem::path& source,
                   const std::filesystem::path& destination, const CopyProgress& progress = {});

// Creates or replaces a card file with `text`, like CopyOver; refuses a read-only file, a folder or
// anything but a regular file.
bool WriteWholeFile(const CardRoot& card, const std::filesystem::path& path, std::string_view text);

}  // namespace norvel
