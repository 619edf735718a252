// A VS_VERSION_INFO block as the Windows resource compiler writes it, built at compile time for our
// own programs, which carry it in the ELF section ".norvel_version" so that the one reader of version
// information answers for them as it does for the head unit's programs. Values are ASCII.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvel {

inline constexpr char kElfVersionSection[] = ".norvel_version";
inline constexpr std::size_t kVersionBlockCapacity = 1024;

struct VersionBlockFields {
    std::string_view productName;
    std::string_view fileDescription;
    std::string_view originalFilename;
    std::array<std::uint16_t, 4> version{};  // major, minor, patch, tweak
};

namespace detail {

struct BlockWriter {
    std::array<std::uint8_t, kVersionBlockCapacity> bytes{};
    std::size_t pos = 0;
    bool overflow = false;

    constexpr void Byte(std::uint8_t v) {
        if (pos < bytes.size()) {
            bytes[pos] = v;
        } else {
            overflow = true;
        }
        ++pos;
    }
    constexpr void U16(std::uint16_t v) {
        Byte(static_cast<std::uint8_t>(v & 0xFF));
        Byte(static_cast<std::uint8_t>(v >> 8));
    }
    constexpr void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v & 0xFFFF));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    constexpr void Align() {
        while (pos % 4 != 0) {
            Byte(0);
        }
    }
    constexpr void Text(std::string_view ascii) {
        for (const char c : ascii) {
            U16(static_cast<std::uint8_t>(c));
        }
        U16(0);
    }
    // wLength, wValueLength, wType, key, padding; returns where the block starts.
    constexpr std::size_t Begin(std::uint16_t valueLength, std::uint16_t type, std::string_view key) {
        Align();
        const std::size_t start = pos;
        U16(0);
        U16(valueLength);
        U16(type);
        Text(key);
        Align();
        return start;
    }
    constexpr void End(std::size_t start) {
        const auto length = static_cast<std::uint16_t>(pos - start);
        if (start + 1 < bytes.size()) {
            bytes[start] = static_cast<std::uint8_t>(length & 0xFF);
            bytes[start + 1] = static_cast<std::uint8_t>(length >> 8);
        }
    }
    constexpr void String(std::string_view key, std::string_view value) {
        const std::size_t start = Begin(static_cast<std::uint16_t>(value.size() + 1), 1, key);
        Text(value);
        End(start);
    }
};

constexpr void VersionText(BlockWriter& w, std::string_view key, const std::array<std::uint16_t, 4>& v) {
    // "1.2.3.4" without any library help, for constant evaluation.
    std::array<char, 32> text{};
    std::size_t length = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            text[length++] = '.';
        }
        std::array<char, 6> digits{};
        std::size_t count = 0;
        std::uint16_t n = v[i];
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n = static_cast<std::uint16_t>(n / 10);
        } while (n != 0);
        while (count > 0) {
            text[length++] = digits[--count];
        }
    }
    w.String(key, std::string_view(text.data(), length));
}

}  // namespace detail

// The whole block, zero-padded to the capacity; the root block's length says where it ends. The
// translation is US English with the Unicode code page (0409, 04B0), as the resource compiler's default.
constexpr std::array<std::uint8_t, kVersionBlockCapacity> MakeVersionBlock(const VersionBlockFields& f) {
    detail::BlockWriter w;
    const std::uint32_t ms = static_cast<std::uint32_t>(f.version[0]) << 16 | f.version[1];
    const std::uint32_t ls = static_cast<std::uint32_t>(f.version[2]) << 16 | f.version[3];
    const std::size_t root = w.Begin(52, 0, "VS_VERSION_INFO");
    // VS_FIXEDFILEINFO
    w.U32(0xFEEF04BD);
    w.U32(0x00010000);
    w.U32(ms);
    w.U32(ls);
    w.U32(ms);
    w.U32(ls);
    w.U32(0x3F);  // flags mask
    w.U32(0);     // flags
    w.U32(0x4);   // VOS__WINDOWS32, the nearest there is
    w.U32(0x1);   // VFT_APP
    w.U32(0);
    w.U32(0);
    w.U32(0);
    const std::size_t stringFileInfo = w.Begin(0, 1, "StringFileInfo");
    const std::size_t table = w.Begin(0, 1, "040904B0");
    w.String("CompanyName", "Norvel");
    w.String("FileDescription", f.fileDescription);
    detail::VersionText(w, "FileVersion", f.version);
    w.String("InternalName", f.originalFilename);
    w.String("OriginalFilename", f.originalFilename);
    w.String("ProductName", f.productName);
    detail::VersionText(w, "ProductVersion", f.version);
    w.End(table);
    w.End(stringFileInfo);
    const std::size_t varFileInfo = w.Begin(0, 1, "VarFileInfo");
    const std::size_t translation = w.Begin(4, 0, "Translation");
    w.U16(0x0409);
    w.U16(0x04B0);
    w.End(translation);
    w.End(varFileInfo);
    w.End(root);
    if (w.overflow) {
        // Too long values: the block would be cut. Fails constant evaluation at build time.
        throw "version block too large";
    }
    return w.bytes;
}

}  // namespace norvel
