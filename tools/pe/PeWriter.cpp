/*
 * Builds a PE file in memory, with a .text section of filler bytes and, when a version is given, a
 * .rsrc section holding one version resource, and writes it to disk. BuildPe first has
 * PlanSections settle all sizes and addresses, then lets the header writers patch fields into one
 * zeroed buffer, and sets the checksum last because it covers the other bytes. The version
 * resource is made as a tree of VersionNode and flattened by Serialize. Filler and time stamp come
 * from the image's seed, so equal input gives equal bytes.
 */
#include "tools/pe/PeWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

namespace norvel {
namespace {

// File offsets and raw sizes of sections are multiples of this, while their addresses in memory
// are multiples of kSectionAlignment. The two must not be mixed up when a section is placed.
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
// File offset of the PE signature. The DOS header, the stub and its text end at 0x79, so they fit
// below it.
constexpr std::size_t kNtHeaders = 0x80;
// The larger case, PE32+ with two sections, takes 0x80 + 24 + 240 + 2 × 40 = 472 of these 512
// bytes. More sections or directories need a check against this limit.
constexpr std::size_t kHeadersSize = 0x200;  // DOS header, stub, NT headers and two section headers
constexpr std::uint16_t kRtVersion = 16;

// Rounds up to the next multiple: 0x201 with alignment 0x200 gives 0x400, while 0x200 and 0 stay
// as they are. The alignment must not be 0.
constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The Put functions overwrite little-endian values inside a buffer that must already be long
// enough, as nothing checks the range. The Append functions make the buffer grow instead.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void Put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v) {
    Put32(out, at, static_cast<std::uint32_t>(v));
    Put32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}

void Append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Append16(out, static_cast<std::uint16_t>(v));
    Append16(out, static_cast<std::uint16_t>(v >> 16));
}

// Aligns relative to the start of the vector, so the vector's first byte must itself land on a
// 32-bit boundary of the finished resource.
void Pad4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// UTF-8 to UTF-16; a malformed sequence gives U+FFFD.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes that the lead byte announces. A continuation byte in lead
        // position matches none of the patterns and gives U+FFFD by itself.
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code = lead & 0x07;
        } else {
            extra = 0, code = 0xFFFD;
        }
        ++i;
        for (std::size_t k = 0; k < extra; ++k, ++i) {
            // The byte that breaks a sequence is not consumed, so it is read again as the next
            // lead: C3 41 gives U+FFFD and then 'A'. A text that ends too early takes the same
            // path.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Splits a code point above U+FFFF into a surrogate pair. U+1F600 leaves 0xF600, whose
        // upper bits give 0xD83D and whose lower ten bits give 0xDE00.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code > 0x10FFFF ? 0xFFFD : code));
        }
    }
    return out;
}

// One VS_VERSIONINFO block: wLength, wValueLength, wType, key, padding, value, padding, children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 1;  // 1 text, 0 binary
    std::vector<std::uint8_t> value;
    // Kept apart from value.size() because the unit depends on the type. For text it counts the
    // terminator too.
    std::uint16_t valueLength = 0;  // UTF-16 units for text, bytes for binary
    std::vector<VersionNode> children;
};

// Blocks start on 32-bit boundaries of the resource; a block's wLength excludes its trailing padding.
void Serialize(const VersionNode& node, std::vector<std::uint8_t>& out) {
    // Padding is added before a block, not after it, so the gap between two siblings stays out of
    // the first one's wLength but counts in the parent's. For key "FileVersion" and text "1.0",
    // header and key take 30 bytes, padding makes 32, and the 8 bytes of value bring wLength to
    // 40.
    Pad4(out);
    const std::size_t start = out.size();
    Append16(out, 0);  // wLength, patched below
    Append16(out, node.valueLength);
    Append16(out, node.type);
    for (const char16_t c : Utf16(node.key)) {
        Append16(out, c);
    }
    // Terminator of the key, which a reader needs to find where the key ends, since no field gives
    // its length.
    Append16(out, 0);
    Pad4(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const VersionNode& child : node.children) {
        Serialize(child, out);
    }
    // The length is known only after the children are written. The field has 16 bits, so a larger
    // block is capped at 0xFFFF and does not wrap round to a small number.
    Put16(out, start, static_cast<std::uint16_t>(std::min<std::size_t>(out.size() - start, 0xFFFF)));
}

VersionNode TextNode(const std::string& key, const std::string& text) {
    VersionNode node{key, 1, {}, 0, {}};
    std::u16string units = Utf16(text);
    // The terminator belongs to the value and is counted in valueLength, so an empty text has
    // length 1.
    units.push_back(0);
    for (const char16_t c : units) {
        Append16(node.value, c);
    }
    node.valueLength = static_cast<std::uint16_t>(units.size());
    return node;
}

// "1.2.3.4" (or "1, 2, 3, 4") as the two 32-bit halves of VS_FIXEDFILEINFO; missing parts are 0.
std::pair<std::uint32_t, std::uint32_t> NumericVersion(const std::string& text) {
    std::array<std::uint32_t, 4> parts{};
    std::size_t part = 0;
    bool any = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // Each part has to fit 16 bits, so a larger number keeps only its low half: 70000
            // becomes 4464.
            parts[part] = (parts[part] * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFF;
            any = true;
        } else if ((c == '.' || c == ',') && any && part < 3) {
            // Moves on only after a first digit and at most three times. A leading dot, a fourth
            // separator or a letter ends the parse, and the parts read so far are kept: "1.2b"
            // gives 1.2.0.0.
            ++part;
        } else if (c != ' ') {
            break;
        }
    }
    return {(parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]};
}

// Takes the first match in table order, with an exact comparison of keys. A missing key gives an
// empty string, which NumericVersion turns into zeros.
std::string FindString(const PeVersion& version, const std::string& key) {
    for (const PeStringTable& table : version.tables) {
        for (const auto& [k, v] : table.strings) {
            if (k == key) {
                return v;
            }
        }
    }
    return {};
}

// ArmNt is not in this list and so gets the desktop Windows values. The answer decides the
// subsystem, the system version, the image base and the OS field of the version resource.
bool IsWindowsCe(PeMachine machine) {
    switch (machine) {
        case PeMachine::Arm:
        case PeMachine::Thumb:
        case PeMachine::MipsR4000:
        case PeMachine::MipsWceV2:
            return true;
        default:
            return false;
    }
}

// Requires pe.version to be set, as it is dereferenced unchecked; PlanSections calls down to here
// only in that case.
std::vector<std::uint8_t> VersionBlock(const PeImage& pe) {
    const PeVersion& version = *pe.version;
    // 52 is the byte length of the 13 values of 32 bits appended below; the two have to change
    // together.
    VersionNode root{"VS_VERSION_INFO", 0, {}, 52, {}};
    // The numeric versions are parsed from the strings of the resource itself, so the binary and
    // the text form come from one source.
    const auto [fileMs, fileLs] = NumericVersion(FindString(version, "FileVersion"));
    const auto [productMs, productLs] = NumericVersion(FindString(version, "ProductVersion"));
    const bool ce = IsWindowsCe(pe.machine);
    for (const std::uint32_t v : {0xFEEF04BDu, 0x00010000u, fileMs, fileLs, productMs, productLs,
                                  0x3Fu,                 // dwFileFlagsMask
                                  0u,                    // dwFileFlags
                                  ce ? 0x4u : 0x40004u,  // VOS__WINDOWS32, VOS_NT_WINDOWS32
                                  pe.dll ? 2u : 1u,      // VFT_DLL, VFT_APP
                                  0u, 0u, 0u}) {
        Append32(root.value, v);
    }
    if (!version.tables.empty()) {
        VersionNode stringFileInfo{"StringFileInfo", 1, {}, 0, {}};
        for (const PeStringTable& table : version.tables) {
            // The table's name becomes the block's key. PeTableName makes names in the form that
            // Windows looks up, language and code page as hexadecimal digits.
            VersionNode node{table.name, 1, {}, 0, {}};
            for (const auto& [key, value] : table.strings) {
                node.children.push_back(TextNode(key, value));
            }
            stringFileInfo.children.push_back(std::move(node));
        }
        root.children.push_back(std::move(stringFileInfo));
    }
    if (version.varFileInfo) {
        VersionNode translation{"Translation", 0, {}, 0, {}};
        for (const PeTranslation& t : version.translations) {
            Append16(translation.value, t.language);
            Append16(translation.value, t.codePage);
        }
        // This value is binary, so its length is in bytes: 4 for each pair of language and code
        // page.
        translation.valueLength = static_cast<std::uint16_t>(translation.value.size());
        VersionNode varFileInfo{"VarFileInfo", 1, {}, 0, {}};
        varFileInfo.children.push_back(std::move(translation));
        root.children.push_back(std::move(varFileInfo));
    }
    std::vector<std::uint8_t> out;
    Serialize(root, out);
    return out;
}

// The resource section: directories RT_VERSION → id 1 → language, one data entry, then the block.
std::vector<std::uint8_t> ResourceSection(const PeImage& pe, std::uint32_t rva, PeLayout& layout) {
    // PlanSections calls this twice, first with rva 0 just to learn the size. That works because
    // rva changes only one fixed-width field in the data entry.
    const std::vector<std::uint8_t> block = VersionBlock(pe);
    const auto& translations = pe.version->translations;
    // The directory tree has room for one language, taken from the first translation, or 0 without
    // any. Further translations appear only inside the version block.
    const std::uint16_t language = translations.empty() ? 0 : translations.front().language;
    std::vector<std::uint8_t> out;
    // Writes a directory header of 16 bytes and its single entry of 8, so the three directories
    // start at 0, 24 and 48 and the data entry at 72. Those offsets are written out as numbers
    // below and rely on one entry per directory.
    const auto directory = [&out](std::uint32_t id, std::uint32_t target) {
        for (int i = 0; i < 3; ++i) {
            Append32(out, 0);  // Characteristics, TimeDateStamp, MajorVersion and MinorVersion
        }
        Append16(out, 0);  // NumberOfNamedEntries
        Append16(out, 1);  // NumberOfIdEntries
        Append32(out, id);
        Append32(out, target);
    };
    // The high bit marks the target as another directory, here the one at offset 24. The language
    // level leaves the bit clear, so its target 72 is the data entry.
    directory(kRtVersion, 0x80000000u | 24);
    layout.nameDirectory = out.size();
    directory(1, 0x80000000u | 48);
    layout.languageDirectory = out.size();
    directory(language, 72);
    layout.dataEntry = out.size();
    // Directories hold offsets within the section, but the data entry needs an address in the
    // image, hence rva. The block begins at 3 × 24 + 16 = 88, a multiple of 4, which keeps the
    // alignment that Serialize set up.
    Append32(out, rva + 88);
    Append32(out, static_cast<std::uint32_t>(block.size()));
    Append32(out, 0);  // CodePage
    Append32(out, 0);  // Reserved
    // The offsets noted in layout count from the start of the section at this point; BuildPe later
    // turns them into file offsets.
    layout.versionBlock = out.size();
    layout.versionSize = block.size();
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// Filler bytes from the seed (splitmix64), so that files with the same pe but other seeds differ.
void Fill(std::vector<std::uint8_t>& out, std::size_t from, std::size_t to, std::uint64_t& state) {
    // Each 64-bit number supplies eight bytes, low byte first, and what is left of the last one is
    // dropped. The state is advanced through the reference, so a second call continues the
    // sequence. An empty range writes nothing.
    std::size_t at = from;
    while (at < to) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (int i = 0; i < 8 && at < to; ++i, ++at) {
            out[at] = static_cast<std::uint8_t>(z >> (8 * i));
        }
    }
}

// Outside PE32+ the results must fit 32 bits, since WriteOptionalHeader narrows them for the
// smaller field.
std::uint64_t ImageBase(PeMachine machine, bool dll) {
    if (IsPe32Plus(machine)) {
        return dll ? 0x180000000ull : 0x140000000ull;
    }
    if (IsWindowsCe(machine)) {
        return dll ? 0x10000000ull : 0x10000ull;
    }
    return dll ? 0x10000000ull : 0x400000ull;
}

void SectionHeader(std::vector<std::uint8_t>& out, std::size_t at, const char* name,
                   std::uint32_t virtualSize, std::uint32_t rva, std::uint32_t rawSize,
                   std::uint32_t rawOffset, std::uint32_t characteristics) {
    // A name of eight characters fills the field without a terminator. Shorter names, and the
    // relocation and line-number fields not set here, rely on the buffer being zeroed.
    for (std::size_t i = 0; i < 8 && name[i] != 0; ++i) {
        out[at + i] = static_cast<std::uint8_t>(name[i]);
    }
    Put32(out, at + 8, virtualSize);
    Put32(out, at + 12, rva);
    Put32(out, at + 16, rawSize);
    Put32(out, at + 20, rawOffset);
    Put32(out, at + 36, characteristics);
}

// The PE checksum: 16-bit one's-complement-style sum of the file without the field, plus its length.
std::uint32_t Checksum(const std::vector<std::uint8_t>& image, std::size_t field) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        // Skips both 16-bit halves of the checksum field. This needs an even offset, as the loop
        // advances in steps of two.
        if (i == field || i == field + 2) {
            continue;
        }
        // A last odd byte is taken as a word with a zero high byte.
        const std::uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum += word;
        // Adds the carry back in, so the sum stays within 16 bits: 0x1FFFE becomes 0xFFFE + 1 =
        // 0xFFFF.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + image.size());
}

// Where the sections go: .text padded so that the file reaches the requested size, then .rsrc with
// the version resource.
struct PeSections {
    bool plus = false;
    std::size_t optionalSize = 0;
    std::size_t sectionCount = 0;
    std::uint32_t textRva = kSectionAlignment;
    // One alignment unit is the minimum, so .text is present even when no size is requested.
    std::uint64_t textRaw = kFileAlignment;
    std::vector<std::uint8_t> resources;
    // Size in the file, rounded up to kFileAlignment; resources.size() is the exact size that the
    // headers give as the virtual size. It stays 0 without a version.
    std::uint64_t resourceRaw = 0;
    std::uint32_t resourceRva = 0;
    // Also the end of .text in the file, so it is meaningful without a resource section.
    std::size_t resourceOffset = 0;
    std::size_t sectionsEnd = 0;
    std::size_t fileSize = 0;
};

PeSections PlanSections(const PeImage& pe, PeLayout& layout) {
    PeSections s;
    s.plus = IsPe32Plus(pe.machine);
    // The fixed part of the optional header, 112 or 96 bytes, plus 16 data directories of 8 bytes.
    s.optionalSize = s.plus ? 240 : 224;
    s.sectionCount = pe.version ? 2 : 1;
    if (pe.version) {
        // The resource section's RVA depends on the size of .text, which depends on the padding; the
        // resources' own size does not depend on their RVA.
        PeLayout scratch;
        s.resourceRaw = AlignUp(ResourceSection(pe, 0, scratch).size(), kFileAlignment);
    }
    // If the requested size is no more than the minimum layout, .text keeps its one unit and the
    // file may come out larger than requested.
    if (pe.totalSize > kHeadersSize + s.textRaw + s.resourceRaw) {
        // Rounds down so that the sections never pass the requested size. For 5000 bytes without a
        // version, .text gets 4096, the sections end at 4608, and the remaining 392 bytes become
        // overlay.
        s.textRaw = (pe.totalSize - kHeadersSize - s.resourceRaw) / kFileAlignment * kFileAlignment;
    }
    s.resourceRva = static_cast<std::uint32_t>(AlignUp(s.textRva + s.textRaw, kSectionAlignment));
    if (pe.version) {
        // The second pass has the real address and fills the caller's layout; the first one went
        // to a scratch copy.
        s.resources = ResourceSection(pe, s.resourceRva, layout);
    }
    s.resourceOffset = kHeadersSize + s.textRaw;
    s.sectionsEnd = s.resourceOffset + s.resourceRaw;
    s.fileSize = std::max<std::uint64_t>(s.sectionsEnd, pe.totalSize);
    return s;
}

// DOS header and the stub that says the program needs Windows.
void WriteDosHeader(std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                             0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    static constexpr char kStubText[] = "This program cannot be run in DOS mode.\r\r\n$";
    out[0] = 'M';
    out[1] = 'Z';
    Put16(out, 0x02, 0x90);    // e_cblp
    Put16(out, 0x04, 3);       // e_cp
    Put16(out, 0x08, 4);       // e_cparhdr
    Put16(out, 0x0C, 0xFFFF);  // e_maxalloc
    Put16(out, 0x10, 0xB8);    // e_sp
    Put16(out, 0x18, 0x40);    // e_lfarlc
    // The field at 0x3C tells the loader where the PE signature begins.
    Put32(out, 0x3C, kNtHeaders);
    std::copy(std::begin(kStub), std::end(kStub), out.begin() + 0x40);
    // Leaves out the terminating zero, as the DOS text ends with '$'.
    std::copy(kStubText, kStubText + sizeof kStubText - 1, out.begin() + 0x40 + sizeof kStub);
}

// "PE\0\0" and the COFF header.
void WriteCoffHeader(std::vector<std::uint8_t>& out, const PeImage& pe, const PeSections& s) {
    const std::size_t at = kNtHeaders;
    out[at] = 'P';
    out[at + 1] = 'E';
    Put16(out, at + 4, static_cast<std::uint16_t>(pe.machine));
    Put16(out, at + 6, static_cast<std::uint16_t>(s.sectionCount));
    // Taken from the seed instead of the clock, so that building the same image again gives the
    // same file.
    Put32(out, at + 8, 0x4A000000u + pe.payloadSeed % 0x1000000u);  // TimeDateStamp
    Put16(out, at + 20, static_cast<std::uint16_t>(s.optionalSize));
    std::uint16_t characteristics = 0x0002 | 0x0004 | 0x0008;  // executable, no line numbers, no symbols
    characteristics |= s.plus ? 0x0020 : 0x0100;               // large address aware, 32-bit machine
    characteristics |= pe.dll ? 0x2000 : 0x0001;               // DLL, or relocations stripped
    Put16(out, at + 22, characteristics);
}

// The stack and heap sizes (reserve and commit), wider in PE32+.
void WriteStackAndHeap(std::vector<std::uint8_t>& out, std::size_t sizes, bool plus) {
    if (plus) {
        Put64(out, sizes, 0x100000);
        Put64(out, sizes + 8, 0x1000);
        Put64(out, sizes + 16, 0x100000);
        Put64(out, sizes + 24, 0x1000);
    } else {
        Put32(out, sizes, 0x100000);
        Put32(out, sizes + 4, 0x1000);
        Put32(out, sizes + 8, 0x100000);
        Put32(out, sizes + 12, 0x1000);
    }
}

// The optional header; PE32+ widens ImageBase and the stack and heap sizes and drops BaseOfData.
// Returns where the checksum goes.
std::size_t WriteOptionalHeader(std::vector<std::uint8_t>& out, const PeImage& pe, const PeSections& s) {
    // Skips the 4-byte signature and the 20-byte COFF header.
    const std::size_t at = kNtHeaders + 24;
    const bool plus = s.plus;
    const bool ce = IsWindowsCe(pe.machine);
    // Becomes SizeOfImage: the end of the last section in memory, rounded up to the section
    // alignment as the loader expects.
    const std::uint32_t imageSize =
        static_cast<std::uint32_t>(pe.version ? AlignUp(s.resourceRva + s.resources.size(), kSectionAlignment)
                                              : AlignUp(s.textRva + s.textRaw, kSectionAlignment));
    Put16(out, at, plus ? 0x20B : 0x10B);
    out[at + 2] = 9;                                                // linker version
    Put32(out, at + 4, static_cast<std::uint32_t>(s.textRaw));      // SizeOfCode
    Put32(out, at + 8, static_cast<std::uint32_t>(s.resourceRaw));  // SizeOfInitializedData
    // An executable starts at the first byte of .text; 0 means that a DLL has no entry point.
    Put32(out, at + 16, pe.dll ? 0 : s.textRva);                    // AddressOfEntryPoint
    Put32(out, at + 20, s.textRva);                                 // BaseOfCode
    if (plus) {
        // The 8-byte ImageBase takes the room of BaseOfData and the 4-byte ImageBase, so both
        // forms meet again at offset 32 and share the fields from there up to the stack sizes.
        Put64(out, at + 24, ImageBase(pe.machine, pe.dll));
    } else {
        Put32(out, at + 24, pe.version ? s.resourceRva : 0);  // BaseOfData
        Put32(out, at + 28, static_cast<std::uint32_t>(ImageBase(pe.machine, pe.dll)));
    }
    Put32(out, at + 32, kSectionAlignment);
    Put32(out, at + 36, kFileAlignment);
    // Gives 4.20 for Windows CE, 6.2 for ArmNt and 6.0 for the others, written both as the
    // required system version and as the subsystem version.
    const std::uint16_t osMajor = ce ? 4 : 6;
    const std::uint16_t osMinor = ce ? 20 : (pe.machine == PeMachine::ArmNt ? 2 : 0);
    Put16(out, at + 40, osMajor);
    Put16(out, at + 42, osMinor);
    Put16(out, at + 48, osMajor);
    Put16(out, at + 50, osMinor);
    Put32(out, at + 56, imageSize);
    Put32(out, at + 60, kHeadersSize);
    Put16(out, at + 68, ce ? 9 : 2);       // Windows CE GUI, Windows GUI
    Put16(out, at + 70, ce ? 0 : 0x0100);  // NX compatible
    WriteStackAndHeap(out, at + 72, plus);
    // The wider stack and heap sizes push this field back by 16 bytes in PE32+.
    const std::size_t rvaCount = plus ? at + 108 : at + 92;
    // Has to agree with the 16 directories included in optionalSize; the unused ones stay zero.
    Put32(out, rvaCount, 16);
    if (pe.version) {
        const std::size_t resourceEntry = rvaCount + 4 + std::size_t{2} * 8;  // data directory 2: resources
        Put32(out, resourceEntry, s.resourceRva);
        Put32(out, resourceEntry + 4, static_cast<std::uint32_t>(s.resources.size()));
    }
    return at + 64;
}

}  // namespace

bool IsPe32Plus(PeMachine machine) {
    return machine == PeMachine::X64 || machine == PeMachine::Arm64;
}

// Eight hexadecimal digits and the terminator fill the nine characters: language 0x0412 with code
// page 0x04B0 gives "041204B0".
std::string PeTableName(PeTranslation translation) {
    char name[9];
    std::snprintf(name, sizeof name, "%04X%04X", static_cast<unsigned>(translation.language),
                  static_cast<unsigned>(translation.codePage));
    return name;
}

// Empty arguments are left out instead of being stored as empty strings. The one translation names
// the string table and is also listed in the Translation value, so the two agree.
PeVersion SimplePeVersion(const std::string& productName, const std::string& fileVersion,
                          PeTranslation translation) {
    PeStringTable table{PeTableName(translation), {}};
    if (!fileVersion.empty()) {
        table.strings.emplace_back("FileVersion", fileVersion);
    }
    if (!productName.empty()) {
        table.strings.emplace_back("ProductName", productName);
    }
    return PeVersion{{translation}, true, {std::move(table)}};
}

std::vector<std::uint8_t> BuildPe(const PeImage& pe, PeLayout* layoutOut) {
    PeLayout layout;
    const PeSections s = PlanSections(pe, layout);
    layout.ntHeaders = kNtHeaders;
    layout.sectionTable = kNtHeaders + 24 + s.optionalSize;

    // Zeroed because the header writers set only some of the fields and leave the others to be 0.
    std::vector<std::uint8_t> out(s.fileSize, 0);
    WriteDosHeader(out);
    WriteCoffHeader(out, pe, s);
    const std::size_t checksumField = WriteOptionalHeader(out, pe, s);

    SectionHeader(out, layout.sectionTable, ".text", static_cast<std::uint32_t>(s.textRaw), s.textRva,
                  static_cast<std::uint32_t>(s.textRaw), kHeadersSize, 0x60000020);  // code, execute, read
    // Mixing in the machine makes images with the same seed but different machines differ in their
    // filler.
    std::uint64_t state =
        (static_cast<std::uint64_t>(pe.payloadSeed) << 16) ^ static_cast<std::uint16_t>(pe.machine);
    Fill(out, kHeadersSize, s.resourceOffset, state);
    if (pe.version) {
        SectionHeader(out, layout.sectionTable + 40, ".rsrc", static_cast<std::uint32_t>(s.resources.size()),
                      s.resourceRva, static_cast<std::uint32_t>(s.resourceRaw),
                      static_cast<std::uint32_t>(s.resourceOffset), 0x40000040);  // initialized data, read
        std::copy(s.resources.begin(), s.resources.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(s.resourceOffset));
        layout.resourceSection = s.resourceOffset;
        layout.resourceRva = s.resourceRva;
        // From offsets within the section to offsets within the file. Without a version these
        // fields keep the values they had in a new PeLayout.
        layout.nameDirectory += s.resourceOffset;
        layout.languageDirectory += s.resourceOffset;
        layout.dataEntry += s.resourceOffset;
        layout.versionBlock += s.resourceOffset;
    }
    // What the sections' alignment leaves short of the requested size is overlay after the sections.
    Fill(out, s.sectionsEnd, out.size(), state);
    // Must stay the last write: a byte changed after this point would no longer match the
    // checksum.
    Put32(out, checksumField, Checksum(out, checksumField));
    if (layoutOut) {
        *layoutOut = layout;
    }
    return out;
}

// Replaces an existing file. A failed open or write leaves the stream in a failed state, and
// closing reports errors from the final flush, so the one test after close covers all three.
bool WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}

bool WritePe(const std::filesystem::path& path, const PeImage& pe) {
    return WriteBytes(path, BuildPe(pe));
}

}  // namespace norvel
