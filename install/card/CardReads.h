// Reading card files: small files whole, a program by its descriptor, and a written file read back
// from the card itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/card/CardRoot.h"

namespace norvel {

// What ReadCardFile does with a file larger than its limit.
enum class Oversize {
    kRefuse,      // nothing: the file is not what the caller expects
    kFirstBytes,  // its first bytes, up to the limit
};

// The bytes of a regular file of at most `maxSize` bytes: on the card without following links,
// elsewhere following them. Nothing for any other kind of entry, or when reading fails.
std::optional<std::string> ReadCardFile(const CardRoot& card, const std::filesystem::path& path,
                                        std::uint64_t maxSize, Oversize oversize = Oversize::kRefuse);

// A descriptor of a regular card file opened for reading, -1 when there is none; the caller closes it.
int OpenCardFile(const CardRoot& card, const std::filesystem::path& path);

// Reads a card file back from the card itself rather than from the page cache, and compares it with
// `source` (a file) or `text`. kUnreadable when either cannot be read.
enum class ReadBack { kSame, kDiffers, kUnreadable };
ReadBack CompareWithSource(const CardRoot& card, const std::filesystem::path& onCard,
                           const std::filesystem::path& source);
ReadBack CompareWithText(const CardRoot& card, const std::filesystem::path& onCard, std::string_view text);

}  // namespace norvel
