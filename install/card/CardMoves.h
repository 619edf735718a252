// Renames and moves of card files, on the card or off it into the temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "install/card/CardRoot.h"

namespace norvel {

enum class MoveResult { kMoved, kAlreadyExists, kFailed };

// Renames or moves a regular card file without replacing an existing destination, on the card or
// off it. A move to another filesystem copies and then removes the source.
MoveResult MoveNoReplace(const CardRoot& card, const std::filesystem::path& source,
                         const std::filesystem::path& destination, bool flush = true);

// Moves an existing card file into the temporary folder, to a fresh name made from `prefix`
// followed by ".tmp"; a name that is taken is passed over for the next one, a few times. What it
// made in the temporary folder (the reserved name and the moved file) is added to `made`. A file
// of more than `maxSize` bytes, judged on the descriptor opened for the move, stays on the card
// (EFBIG).
bool MoveAside(const CardRoot& card, const std::filesystem::path& path, std::string_view prefix,
               std::vector<std::filesystem::path>* made = nullptr, bool flush = true,
               std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max());

}  // namespace norvel
