#pragma once

// Builder of small but valid Windows PE files with an optional version resource: the fake trip players
// and launchers of the sample Data folder, the tests of the version reader and the fuzz seed corpus.
// The files have a DOS header and stub, PE32 or PE32+ headers for the machine, a .text section holding
// seeded filler bytes (never code meant to run) and, with a version resource, a .rsrc section with the
// resource tree RT_VERSION → 1 → language and a VS_VERSIONINFO block.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace norvel {

enum class PeMachine : std::uint16_t {
    X86 = 0x014C,
    X64 = 0x8664,
    MipsR4000 = 0x0166,  // MIPS little-endian, the Windows CE head units
    MipsWceV2 = 0x0169,
    Arm = 0x01C0,
    Thumb = 0x01C2,
    ArmNt = 0x01C4,
    Arm64 = 0xAA64,
};

// PE32+ for the 64-bit machines, PE32 for the others.
bool IsPe32Plus(PeMachine machine);

struct PeTranslation {
    std::uint16_t language = 0x0409;
    std::uint16_t codePage = 0x04B0;
};

struct PeStringTable {
    std::string name;  // written as given, e.g. "040904B0" or "041204b0"
    std::vector<std::pair<std::string, std::string>> strings;  // key, value (UTF-8), in file order
};

struct PeVersion {
    std::vector<PeTranslation> translations;  // \VarFileInfo\Translation, in order; may be empty
    bool varFileInfo = true;                  // false omits the VarFileInfo block altogether
    std::vector<PeStringTable> tables;        // StringFileInfo's tables in file order; none omits it
};

struct PeImage {
    PeMachine machine = PeMachine::Arm;
    bool dll = false;
    std::optional<PeVersion> version;  // no version resource (and no .rsrc section) when absent
    std::uint64_t totalSize = 0;       // pad the file to exactly this size; smaller sizes are ignored
    std::uint32_t payloadSeed = 0;     // seeds the filler bytes, so files of the same pe can differ
};

// File offsets of the structures in a built image, for tests that damage them on purpose.
struct PeLayout {
    std::size_t ntHeaders = 0;  // "PE\0\0"
    std::size_t sectionTable = 0;
    std::size_t resourceSection = 0;  // the resource directory root; 0 without a version resource
    std::uint32_t resourceRva = 0;
    std::size_t nameDirectory = 0;
    std::size_t languageDirectory = 0;
    std::size_t dataEntry = 0;
    std::size_t versionBlock = 0;  // VS_VERSIONINFO
    std::size_t versionSize = 0;
};

// The string table name the resource compiler writes for a translation: "040904B0".
std::string PeTableName(PeTranslation translation);

// A version resource with one translation and its table holding ProductName and FileVersion (each
// omitted when empty), as the fake launchers carry them.
PeVersion SimplePeVersion(const std::string& productName, const std::string& fileVersion,
                          PeTranslation translation = {});

std::vector<std::uint8_t> BuildPe(const PeImage& pe, PeLayout* layout = nullptr);

// Writes the bytes to path, replacing the file; false on any error.
bool WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

bool WritePe(const std::filesystem::path& path, const PeImage& pe);

}  // namespace norvel
