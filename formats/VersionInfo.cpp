#include "formats/VersionInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/ElfVersion.h"
#include "platform/Utf8.h"

namespace norvel {
namespace {

// Where the bytes come from: the fuzzable parser sees a span, ReadVersionStrings reads pieces of a file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Fills out with the bytes at offset; false unless all of them are in the file and readable.
    virtual bool Read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

    // Whether [offset, offset + length) lies in the file; checked before allocating for a read.
    bool Holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= Size() && length <= Size() - offset;
    }
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (!Holds(offset, out.size())) {
            return false;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return true;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (!Holds(offset, out.size())) {
            return false;
        }
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n =
                ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    int fd_;
    std::uint64_t size_;
};

std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// ---- PE headers and the resource directory ----

constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
// A version block's wLength is 16 bits, so no more of a resource is ever needed.
constexpr std::uint32_t kMaxVersionBlock = 0xFFFF;
constexpr std::size_t kDirectoryEntrySize = 8;

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class Image {
  public:
    explicit Image(ByteSource& source) : source_(source) {}

    // Reads the DOS and NT headers and the section table; gives the RVA of the resource directory.
    std::optional<std::uint32_t> Open() {
        std::array<std::uint8_t, 64> dos{};
        if (!source_.Read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') {
            return std::nullopt;
        }
        const std::uint64_t nt = U32(dos, 0x3C);
        std::array<std::uint8_t, 24> fileHeader{};  // "PE\0\0" and the COFF header
        if (!source_.Read(nt, fileHeader) || fileHeader[0] != 'P' || fileHeader[1] != 'E' ||
            fileHeader[2] != 0 || fileHeader[3] != 0) {
            return std::nullopt;
        }
        const std::uint16_t sectionCount = U16(fileHeader, 4 + 2);
        const std::uint16_t optionalSize = U16(fileHeader, 4 + 16);

        // The machine type is not checked: ARM, MIPS, x86 and x64 files are read alike. Only the
        // optional header's layout differs between PE32 and PE32+.
        if (optionalSize < 2 || !source_.Holds(nt + 24, optionalSize)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> optional(optionalSize);
        if (!source_.Read(nt + 24, optional)) {
            return std::nullopt;
        }
        // NumberOfRvaAndSizes follows the 32-bit ImageBase and stack and heap sizes of PE32 (0x10B),
        // or the 64-bit ones of PE32+ (0x20B).
        const std::uint16_t magic = U16(optional, 0);
        if (magic != 0x10B && magic != 0x20B) {
            return std::nullopt;
        }
        const std::size_t countAt = magic == 0x10B ? 92 : 108;
        const std::size_t directoriesAt = countAt + 4;
        const std::size_t resourceAt = directoriesAt + std::size_t{2} * 8;  // data directory 2: resources
        if (optional.size() < resourceAt + 8 || U32(optional, countAt) < 3) {
            return std::nullopt;
        }
        const std::uint32_t resourceRva = U32(optional, resourceAt);
        if (resourceRva == 0) {
            return std::nullopt;
        }

        const std::size_t tableSize = std::size_t{sectionCount} * 40;
        if (!source_.Holds(nt + 24 + optionalSize, tableSize)) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> table(tableSize);
        if (!source_.Read(nt + 24 + optionalSize, table)) {
            return std::nullopt;
        }
        sections_.reserve(sectionCount);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t at = i * 40;
            sections_.push_back({U32(table, at + 12), U32(table, at + 16), U32(table, at + 20)});
        }
        return resourceRva;
    }

    // Maps [rva, rva + length) to the file through the section that holds rva, as the platform's
    // RtlImageRvaToSection does; the whole range must lie in that section's file data and in the file.
    std::optional<std::uint64_t> FileOffset(std::uint64_t rva, std::uint64_t length) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) {
                continue;
            }
            const std::uint64_t into = rva - s.virtualAddress;
            if (length > s.rawSize - into) {
                return std::nullopt;
            }
            const std::uint64_t offset = s.rawOffset + into;
            if (!source_.Holds(offset, length)) {
                return std::nullopt;
            }
            return offset;
        }
        return std::nullopt;
    }

    std::optional<std::vector<std::uint8_t>> ReadRva(std::uint64_t rva, std::size_t length) const {
        const auto offset = FileOffset(rva, length);
        if (!offset) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes(length);
        if (!source_.Read(*offset, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }

  private:
    ByteSource& source_;
    std::vector<Section> sections_;
};

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t target = 0;
};

struct Directory {
    std::uint64_t entries = 0;  // RVA of the first entry
    std::uint16_t named = 0;    // named entries come first, then the id entries
    std::uint16_t ids = 0;
};

std::optional<Directory> ReadDirectory(const Image& image, std::uint64_t rva) {
    const auto header = image.ReadRva(rva, 16);
    if (!header) {
        return std::nullopt;
    }
    return Directory{rva + 16, U16(*header, 12), U16(*header, 14)};
}

std::optional<DirectoryEntry> ReadEntry(const Image& image, std::uint64_t rva) {
    const auto bytes = image.ReadRva(rva, kDirectoryEntrySize);
    if (!bytes) {
        return std::nullopt;
    }
    return DirectoryEntry{U32(*bytes, 0), U32(*bytes, 4)};
}

// Gives the first entry of the directory at rva.
std::optional<DirectoryEntry> FirstEntry(const Image& image, std::uint64_t rva) {
    const auto directory = ReadDirectory(image, rva);
    if (!directory || directory->named + directory->ids == 0) {
        return std::nullopt;
    }
    return ReadEntry(image, directory->entries);
}

// The version resource's bytes: type RT_VERSION, then the first name and the first language, as
// FindResource and LoadResource give them. The walk is exactly three levels deep, so a directory
// that refers to itself or to an ancestor cannot make it loop.
std::optional<std::vector<std::uint8_t>> ReadVersionResource(const Image& image, std::uint32_t rootRva) {
    const auto types = ReadDirectory(image, rootRva);
    if (!types) {
        return std::nullopt;
    }
    // RT_VERSION is an id entry. The id entries are read in one piece: at most 64K of 8 bytes.
    const std::uint64_t idsRva = types->entries + std::uint64_t{types->named} * kDirectoryEntrySize;
    const auto ids = image.ReadRva(idsRva, std::size_t{types->ids} * kDirectoryEntrySize);
    if (!ids) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> versionType;
    for (std::size_t i = 0; i < types->ids; ++i) {
        const std::uint32_t name = U32(*ids, i * kDirectoryEntrySize);
        // An id entry's id is the low word of its name, as IMAGE_RESOURCE_DIRECTORY_ENTRY.Id.
        if ((name & kSubdirectoryFlag) == 0 && (name & 0xFFFF) == kRtVersion) {
            versionType = U32(*ids, i * kDirectoryEntrySize + 4);
            break;
        }
    }
    if (!versionType || (*versionType & kSubdirectoryFlag) == 0) {
        return std::nullopt;
    }
    const auto name = FirstEntry(image, std::uint64_t{rootRva} + (*versionType & ~kSubdirectoryFlag));
    if (!name || (name->target & kSubdirectoryFlag) == 0) {
        return std::nullopt;
    }
    const auto language = FirstEntry(image, std::uint64_t{rootRva} + (name->target & ~kSubdirectoryFlag));
    if (!language || (language->target & kSubdirectoryFlag) != 0) {
        return std::nullopt;
    }
    const auto dataEntry = image.ReadRva(std::uint64_t{rootRva} + language->target, 16);
    if (!dataEntry) {
        return std::nullopt;
    }
    const std::uint32_t dataRva = U32(*dataEntry, 0);
    const std::uint32_t dataSize = U32(*dataEntry, 4);
    // The whole resource must be in the file, but only what a version block can use is read.
    if (!image.FileOffset(dataRva, dataSize)) {
        return std::nullopt;
    }
    return image.ReadRva(dataRva, std::min(dataSize, kMaxVersionBlock));
}

// ---- VS_VERSIONINFO blocks ----

// One block: wLength, wValueLength, wType, a zero-terminated UTF-16 key, padding to 32 bits, the value,
// padding, then child blocks. Offsets are from the start of the resource, to which the padding is
// relative; every field has been checked against the block and the block against its parent.
struct Block {
    std::size_t start = 0;
    std::size_t end = 0;       // start + wLength
    std::size_t keyEnd = 0;    // offset of the key's terminating zero, or end when it has none
    std::size_t value = 0;     // <= end
    std::size_t children = 0;  // <= end
    std::size_t valueBytes = 0;
};

constexpr std::size_t Align4(std::size_t offset) {
    return (offset + 3) & ~static_cast<std::size_t>(3);
}

class VersionBlocks {
  public:
    explicit VersionBlocks(std::span<const std::uint8_t> data) : data_(data) {}

    // The block at start, which must lie within [start, limit).
    std::optional<Block> At(std::size_t start, std::size_t limit) const {
        if (limit > data_.size() || start > limit || limit - start < 6) {
            return std::nullopt;
        }
        const std::size_t length = U16(data_, start);
        if (length < 6 || length > limit - start) {
            return std::nullopt;
        }
        Block b;
        b.start = start;
        b.end = start + length;
        b.keyEnd = b.end;
        for (std::size_t at = start + 6; at + 2 <= b.end; at += 2) {
            if (U16(data_, at) == 0) {
                b.keyEnd = at;
                break;
            }
        }
        if (b.keyEnd == b.end) {  // unterminated key: no value and no children
            b.value = b.children = b.end;
            return b;
        }
        const std::size_t valueLength = U16(data_, start + 2);
        const std::size_t type = U16(data_, start + 4);
        // As VerQueryValue does: any non-zero wType means text, measured in UTF-16 units.
        b.valueBytes = valueLength * (type != 0 ? 2 : 1);
        b.value = std::min(Align4(b.keyEnd + 2), b.end);
        b.children = std::min(Align4(b.value + b.valueBytes), b.end);
        b.valueBytes = std::min(b.valueBytes, b.end - b.value);
        return b;
    }

    // The first child whose key is name, compared without regard to ASCII case like VerQueryValue.
    // The search ends at a child that is malformed or overruns its parent, since the following
    // siblings cannot be located past it.
    std::optional<Block> Child(const Block& parent, std::string_view name) const {
        std::size_t at = parent.children;
        while (at < parent.end) {
            const auto child = At(at, parent.end);
            if (!child) {
                return std::nullopt;
            }
            if (KeyIs(*child, name)) {
                return child;
            }
            at = Align4(child->end);
        }
        return std::nullopt;
    }

    bool KeyIs(const Block& b, std::string_view name) const {
        if (b.keyEnd == b.end || (b.keyEnd - (b.start + 6)) / 2 != name.size()) {
            return false;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (FoldAscii(U16(data_, b.start + 6 + 2 * i)) !=
                FoldAscii(static_cast<unsigned char>(name[i]))) {
                return false;
            }
        }
        return true;
    }

    // The value as text: UTF-16LE up to its terminating zero or the block's end, converted to UTF-8.
    std::string Text(const Block& b) const {
        std::string out;
        std::size_t at = b.value;
        while (at + 2 <= b.end) {
            std::uint32_t unit = U16(data_, at);
            at += 2;
            if (unit == 0) {
                break;
            }
            std::uint32_t code = unit;
            if (unit >= 0xD800 && unit <= 0xDBFF && at + 2 <= b.end) {
                const std::uint32_t low = U16(data_, at);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    at += 2;
                }
            }
            if (code >= 0xD800 && code <= 0xDFFF) {
                code = 0xFFFD;  // unpaired surrogate
            }
            AppendUtf8(out, code);
        }
        return out;
    }

  private:
    static std::uint32_t FoldAscii(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

    std::span<const std::uint8_t> data_;
};

char HexDigit(unsigned v) {
    return "0123456789abcdef"[v & 0xF];
}

std::string TableName(std::uint16_t language, std::uint16_t codePage) {
    std::string name;
    for (const std::uint16_t v : {language, codePage}) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            name.push_back(HexDigit(v >> shift));
        }
    }
    return name;
}

VersionStrings FromVersionResource(std::span<const std::uint8_t> data) {
    const VersionBlocks blocks(data);
    const auto root = blocks.At(0, data.size());
    if (!root || !blocks.KeyIs(*root, "VS_VERSION_INFO")) {
        return {};
    }
    // \VarFileInfo\Translation: its first language / code page pair picks the string table.
    const auto varFileInfo = blocks.Child(*root, "VarFileInfo");
    const auto translation = varFileInfo ? blocks.Child(*varFileInfo, "Translation") : std::nullopt;
    if (!translation || translation->valueBytes < 4) {
        return {};
    }
    VersionStrings result;
    result.ok = true;
    const std::string table = TableName(U16(data, translation->value), U16(data, translation->value + 2));
    const auto stringFileInfo = blocks.Child(*root, "StringFileInfo");
    const auto strings = stringFileInfo ? blocks.Child(*stringFileInfo, table) : std::nullopt;
    if (!strings) {
        return result;
    }
    if (const auto product = blocks.Child(*strings, "ProductName")) {
        result.productName = blocks.Text(*product);
    }
    if (const auto version = blocks.Child(*strings, "FileVersion")) {
        result.fileVersion = blocks.Text(*version);
    }
    return result;
}

VersionStrings Parse(ByteSource& source) {
    // Our own programs are ELF files carrying the same block in a section of their own.
    std::array<std::uint8_t, 4> magic{};
    if (source.Read(0, magic) && IsElf(magic)) {
        const auto block = ReadElfVersionSection(
            source.Size(),
            [&](std::uint64_t offset, std::span<std::uint8_t> out) { return source.Read(offset, out); });
        return block ? FromVersionResource(*block) : VersionStrings{};
    }
    Image image(source);
    const auto resourceRva = image.Open();
    if (!resourceRva) {
        return {};
    }
    const auto data = ReadVersionResource(image, *resourceRva);
    if (!data) {
        return {};
    }
    return FromVersionResource(*data);
}

}  // namespace

VersionStrings ParseVersionStrings(std::span<const std::uint8_t> image) {
    SpanSource source(image);
    return Parse(source);
}

VersionStrings ReadVersionStringsFrom(int fd) {
    // Only regular files: a FIFO or device would block or never end. The check is made on the open
    // file, so that nothing can be swapped in between.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxVersionFileSize) {
        return {};
    }
    FileSource source(fd, static_cast<std::uint64_t>(st.st_size));
    return Parse(source);
}

VersionStrings ReadVersionStrings(const std::filesystem::path& path) {
    if (path.empty()) {
        return {};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    VersionStrings result = ReadVersionStringsFrom(fd);
    ::close(fd);
    return result;
}

}  // namespace norvel
