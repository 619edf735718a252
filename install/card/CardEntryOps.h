// The card's entries one by one: whether one exists, what it is, a folder made or removed, a file
// deleted. Paths are resolved beneath the card's root descriptor, no link followed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "install/card/CardRoot.h"

namespace norvel {

// True when a directory entry of exactly that name exists (file, folder or anything else).
bool Exists(const CardRoot& card, const std::filesystem::path& path);

// The folder exists afterwards, or an entry of that name already did (even a file).
// `flush`: make the change durable at once; an installation leaves that to its barriers instead.
bool EnsureFolder(const CardRoot& card, const std::filesystem::path& path, bool flush = true);

// Removes a regular file that is not read-only.
bool DeleteFile(const CardRoot& card, const std::filesystem::path& path, bool flush = true);

// The entry at a card path, no link followed; false when there is none (or it lies off the card).
bool StatOnCard(const CardRoot& card, const std::filesystem::path& path, struct stat& st);

// The size of a regular file: on the card without following links, elsewhere following them.
std::optional<std::uint64_t> FileSize(const CardRoot& card, const std::filesystem::path& path);

// Removes an empty card folder; false for anything else.
bool RemoveEmptyFolder(const CardRoot& card, const std::filesystem::path& path);

}  // namespace norvel
