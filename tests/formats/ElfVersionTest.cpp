// Version information of our own programs: the block in their ELF section, read by the same reader
// as the head unit's PE files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/VersionBlock.h"
#include "formats/VersionInfo.h"

namespace norvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults give a 64-bit little-endian file, the shape that the damage test gets from `{}`.
struct ElfShape {
    bool is64 = true;
    bool bigEndian = false;
};

// Writes the low `width` bytes of `v`: 0x0102 in two bytes becomes 01 02 when big-endian and 02 01
// otherwise. There is no bounds check, so `b` must already reach `at + width`.
void Put(Bytes& b, std::size_t at, std::uint64_t v, std::size_t width, bool big) {
    for (std::size_t i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(big ? v >> (8 * (width - 1 - i)) : v >> (8 * i));
    }
}

// File offsets that let a test damage a chosen field. `versionOffset` is where the version
// section's header starts, not its content.
struct ElfLayout {
    std::size_t sectionHeaders = 0;
    std::size_t entrySize = 0;
    std::size_t versionOffset = 0;
};

// An ELF file with a null section, a name table and the given section holding `content`.
Bytes BuildElf(const ElfShape& shape, const std::string& sectionName, const Bytes& content,
               ElfLayout* layout = nullptr) {
    // The ELF header takes 64 or 52 bytes and one section header 64 or 40, depending on the class.
    const std::size_t header = shape.is64 ? 64 : 52;
    const std::size_t entry = shape.is64 ? 64 : 40;
    // The length 11 is given because the literal contains zeros: one, nine characters, one more.
    // So ".shstrtab" starts at offset 1 and the given section's name at offset 11.
    const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + '\0';
    const std::size_t namesAt = header;
    const std::size_t contentAt = namesAt + names.size();
    // Rounds up to a multiple of 8: 100 becomes 107 / 8 * 8 = 104, and 104 stays.
    const std::size_t headersAt = (contentAt + content.size() + 7) / 8 * 8;
    // The zero fill already makes the first of the three headers the null section.
    Bytes b(headersAt + 3 * entry, 0);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = shape.is64 ? 2 : 1;
    b[5] = shape.bigEndian ? 2 : 1;
    b[6] = 1;
    const bool big = shape.bigEndian;
    // The next four fields are the offset of the section headers, the size of one, their count,
    // and the index of the name table. Their positions differ between the classes, but only the
    // offset changes its width.
    Put(b, shape.is64 ? 0x28 : 0x20, headersAt, shape.is64 ? 8 : 4, big);
    Put(b, shape.is64 ? 0x3A : 0x2E, entry, 2, big);
    Put(b, shape.is64 ? 0x3C : 0x30, 3, 2, big);
    Put(b, shape.is64 ? 0x3E : 0x32, 1, 2, big);
    std::copy(names.begin(), names.end(), b.begin() + static_cast<std::ptrdiff_t>(namesAt));
    std::copy(content.begin(), content.end(), b.begin() + static_cast<std::ptrdiff_t>(contentAt));
    auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                       std::size_t size) {
        const std::size_t at = headersAt + index * entry;
        Put(b, at, name, 4, big);
        Put(b, at + 4, type, 4, big);
        Put(b, at + (shape.is64 ? 0x18 : 0x10), offset, shape.is64 ? 8 : 4, big);
        Put(b, at + (shape.is64 ? 0x20 : 0x14), size, shape.is64 ? 8 : 4, big);
    };
    // Type 3 is a string table and type 1 a section with bytes in the file.
    section(1, 1, 3, namesAt, names.size());
    section(2, 11, 1, contentAt, content.size());
    if (layout != nullptr) {
        *layout = {headersAt, entry, headersAt + 2 * entry};
    }
    return b;
}

Bytes OurBlock() {
    const auto block = MakeVersionBlock({"NorvelSetup", "The window", "norvel-setup", {1, 0, 10, 3}});
    return Bytes(block.begin(), block.end());
}

TEST(ElfVersionInfo, ReadsTheBlockOfEveryElfShape) {
    for (const ElfShape shape :
         {ElfShape{true, false}, ElfShape{false, false}, ElfShape{true, true}, ElfShape{false, true}}) {
        SCOPED_TRACE(std::to_string(shape.is64 ? 64 : 32) + (shape.bigEndian ? " big" : " little"));
        EXPECT_EQ(ParseVersionStrings(BuildElf(shape, kElfVersionSection, OurBlock())),
                  (VersionStrings{true, "NorvelSetup", "1.0.10.3"}));
        // The block itself is intact here, so only the section's name can make the reader pass it
        // over.
        EXPECT_FALSE(ParseVersionStrings(BuildElf(shape, ".norvel_versio", OurBlock())).ok);
    }
}

TEST(ElfVersionInfo, DamagedFilesGiveNoVersion) {
    ElfLayout layout;
    // The cases below write at fixed offsets of the 64-bit little-endian layout: in a section
    // header, 4 is the type, 0x18 the offset and 0x20 the size.
    const Bytes good = BuildElf({}, kElfVersionSection, OurBlock(), &layout);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // The huge size is chosen to overflow: an offset plus 2^64 - 1 wraps to the offset minus 1,
    // which a check of the sum alone would accept. Name table index 7 is out of range because
    // there are three sections, and type 8 marks a section that occupies no bytes in the file.
    const std::vector<Case> cases{
        {"cut inside the section headers", [&](Bytes& b) { b.resize(layout.sectionHeaders + 10); }},
        {"section beyond the end",
         [&](Bytes& b) { Put(b, layout.versionOffset + 0x18, b.size(), 8, false); }},
        {"huge section size", [&](Bytes& b) { Put(b, layout.versionOffset + 0x20, ~0ull, 8, false); }},
        {"name table index out of range", [&](Bytes& b) { Put(b, 0x3E, 7, 2, false); }},
        {"name offset past the table",
         [&](Bytes& b) { Put(b, layout.versionOffset, 0xFFFFFFF0u, 4, false); }},
        {"section without bytes", [&](Bytes& b) { Put(b, layout.versionOffset + 4, 8, 4, false); }},
        {"block cut short", [&](Bytes& b) { Put(b, layout.versionOffset + 0x20, 40, 8, false); }},
        {"unknown class", [&](Bytes& b) { b[4] = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy, so that one damage does not hide the next.
        Bytes damaged = good;
        c.damage(damaged);
        EXPECT_FALSE(ParseVersionStrings(damaged).ok);
    }
}

// Reads the program file itself, so it fails when the build leaves the version block out or stamps
// another version.
TEST(ElfVersionInfo, OurBuiltProgramCarriesTheProjectVersion) {
    const VersionStrings v = ReadVersionStrings(NORVEL_CLI_PATH);
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.productName, "NorvelSetup");
    EXPECT_EQ(v.fileVersion, NORVEL_PROJECT_VERSION);
}

}  // namespace
}  // namespace norvel
