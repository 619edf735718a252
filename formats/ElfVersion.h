// Version information of our own programs: the VS_VERSION_INFO block in the ELF section
// ".norvel_version" (see VersionBlock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace norvel {

// Reads pieces of a file: true when all of out was filled from `offset`.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

bool IsElf(std::span<const std::uint8_t> head);

// The bytes of the version section of an ELF file of `size` bytes (32 or 64 bits, either byte
// order); nothing when the file has no such section or its headers do not hold together.
std::optional<std::vector<std::uint8_t>> ReadElfVersionSection(std::uint64_t size, const ReadAt& read);

}  // namespace norvel
