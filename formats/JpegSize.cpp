#include "formats/JpegSize.h"

#include <string>

#include "platform/SmallFile.h"

namespace norvel {

std::optional<JpegSize> ParseJpegSize(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t pos = 2;
    while (pos + 1 < b.size()) {
        if (b[pos] != 0xFF) {
            return std::nullopt;
        }
        // Fill bytes may stand before a marker.
        while (pos < b.size() && b[pos] == 0xFF) {
            ++pos;
        }
        if (pos >= b.size()) {
            return std::nullopt;
        }
        const std::uint8_t marker = b[pos++];
        // Markers without a segment: TEM, RSTn.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
            return std::nullopt;  // a second start, the end or the scan before any frame
        }
        if (pos + 2 > b.size()) {
            return std::nullopt;
        }
        const std::size_t length = static_cast<std::size_t>(b[pos]) << 8 | b[pos + 1];
        if (length < 2 || pos + length > b.size()) {
            return std::nullopt;
        }
        // Start of frame: every SOFn except DHT (C4), JPG (C8) and DAC (CC).
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7) {
                return std::nullopt;
            }
            const int height = b[pos + 3] << 8 | b[pos + 4];
            const int width = b[pos + 5] << 8 | b[pos + 6];
            if (width == 0 || height == 0) {
                return std::nullopt;
            }
            return JpegSize{width, height};
        }
        pos += length;
    }
    return std::nullopt;
}

std::optional<JpegSize> ReadJpegSize(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    const std::optional<std::string> bytes = ReadSmallFile(path, maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return ParseJpegSize(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace norvel
