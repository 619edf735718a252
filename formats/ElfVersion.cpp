/*
 * Finds the version section of an ELF file by name and returns its bytes, fetching only the needed
 * pieces through the caller's read function. The file header leads to the section table, one table
 * entry leads to the name table, and the entries are then walked until a name matches. Offsets and
 * sizes taken from the file are checked against its size before use.
 */
#include "formats/ElfVersion.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/VersionBlock.h"

namespace norvel {

namespace {

// A version block's length is a 16-bit field.
constexpr std::uint64_t kMaxSection = 0x10000;

// Decodes unsigned numbers in the file's byte order. It views the bytes without owning them and
// checks no bounds: callers keep at + width inside the span and width at most 8.
class Fields {
  public:
    Fields(std::span<const std::uint8_t> b, bool bigEndian) : b_(b), big_(bigEndian) {}
    std::uint64_t U(std::size_t at, std::size_t width) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint64_t byte = b_[at + i];
            // Bytes 12 34 (hex) give 0x1234 in big-endian order and 0x3412 in little-endian order.
            v |= big_ ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
        }
        return v;
    }

  private:
    std::span<const std::uint8_t> b_;
    bool big_;
};

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Such a section occupies no bytes in the file, so its offset and size describe nothing that could
// be read.
constexpr std::uint32_t kNoBits = 8;

}  // namespace

bool IsElf(std::span<const std::uint8_t> head) {
    return head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

std::optional<std::vector<std::uint8_t>> ReadElfVersionSection(std::uint64_t size, const ReadAt& read) {
    std::array<std::uint8_t, 64> header{};
    if (size < 52 || !read(0, std::span(header).first(size < 64 ? 52 : 64)) || !IsElf(header)) {
        return std::nullopt;
    }
    const bool is64 = header[4] == 2;
    if ((header[4] != 1 && !is64) || (header[5] != 1 && header[5] != 2)) {
        return std::nullopt;
    }
    const Fields h(header, header[5] == 2);
    const std::uint64_t shoff = is64 ? h.U(0x28, 8) : h.U(0x20, 4);
    const std::uint64_t shentsize = h.U(is64 ? 0x3A : 0x2E, 2);
    const std::uint64_t shnum = h.U(is64 ? 0x3C : 0x30, 2);
    const std::uint64_t shstrndx = h.U(is64 ? 0x3E : 0x32, 2);
    const std::uint64_t minEntry = is64 ? 64 : 40;
    // Testing shoff > size first keeps the subtraction from wrapping. With size 1000, shoff 900
    // and two entries of 64 bytes, 128 exceeds the remaining 100 and the file is refused.
    if (shoff == 0 || shnum == 0 || shentsize < minEntry || shstrndx >= shnum || shoff > size ||
        shnum * shentsize > size - shoff) {
        return std::nullopt;
    }
    auto section = [&](std::uint64_t index) -> std::optional<SectionHeader> {
        std::array<std::uint8_t, 64> entry{};
        if (!read(shoff + index * shentsize, std::span(entry).first(minEntry))) {
            return std::nullopt;
        }
        const Fields f(entry, header[5] == 2);
        SectionHeader s;
        s.name = static_cast<std::uint32_t>(f.U(0, 4));
        s.type = static_cast<std::uint32_t>(f.U(4, 4));
        s.offset = is64 ? f.U(0x18, 8) : f.U(0x10, 4);
        s.size = is64 ? f.U(0x20, 8) : f.U(0x14, 4);
        return s;
    };
    const auto names = section(shstrndx);
    if (!names || names->offset > size || names->size > size - names->offset) {
        return std::nullopt;
    }
    const std::string_view wanted(kElfVersionSection);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const auto s = section(i);
        if (!s) {
            return std::nullopt;
        }
        // The name plus its terminator must lie in the name table.
        if (s->name > names->size || wanted.size() + 1 > names->size - s->name) {
            continue;
        }
        // The array includes the terminating zero, so a longer name that merely starts with the
        // wanted one does not match.
        std::array<std::uint8_t, sizeof kElfVersionSection> name{};
        if (!read(names->offset + s->name, name) ||
            std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) !=
                std::string_view(kElfVersionSection, sizeof kElfVersionSection)) {
            continue;
        }
        // The first section with the right name decides: if it is unusable, the search ends.
        if (s->type == kNoBits || s->offset > size || s->size > size - s->offset) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(s->size, kMaxSection)));
        if (!read(s->offset, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }
    return std::nullopt;
}

}  // namespace norvel
