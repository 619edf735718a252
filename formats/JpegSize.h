// The pixel size that a JPEG file declares, read from its markers without decoding it. The notice
// pictures come from the vendor's server, so a picture is checked before it is handed to a decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace norvel {

struct JpegSize {
    int width = 0;
    int height = 0;
    bool operator==(const JpegSize&) const = default;
};

// The size in the first start-of-frame marker; nothing when the bytes are no JPEG (no SOI marker, a
// marker segment running past the end, no frame before the scan) or declare a zero size.
std::optional<JpegSize> ParseJpegSize(std::span<const std::uint8_t> bytes);

// The same for a regular file of at most `maxBytes` bytes.
std::optional<JpegSize> ReadJpegSize(const std::filesystem::path& path, std::uintmax_t maxBytes = 32u << 20);

}  // namespace norvel
