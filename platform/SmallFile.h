// Whole files read into memory with a cap on their size: settings, signatures, pictures and programs
// that a user, a card or the vendor's server put there, none of which may exhaust memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace norvel {

// The bytes of the regular file at `path` (a link is followed); nothing when it is something else
// (a FIFO in its place does not block the reader), cannot be read, or holds more than `maxBytes`
// bytes, also when it grows beyond them while it is read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

}  // namespace norvel
