// The size a JPEG declares, read from its markers: hand-made files in which the segments that may
// stand before the frame (tables, application data, comments, fill bytes) come before it, as other
// encoders than Qt's write them, and files that are no JPEG or lie about their length.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "formats/JpegSize.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Marker(std::uint8_t marker) {
    return {0xFF, marker};
}

// A marker with its segment: the length counts itself and the payload.
Bytes Segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    Bytes b{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A start-of-frame segment of one component.
Bytes Frame(std::uint8_t marker, int width, int height) {
    return Segment(marker, {8, static_cast<std::uint8_t>(height >> 8),
                            static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(width >> 8),
                            static_cast<std::uint8_t>(width & 0xFF), 1, 1, 0x11, 0});
}

// A Huffman table whose bytes, read where a frame keeps its size, would say 1281 x 1: a reader that
// takes it for the frame gives a size, only the wrong one.
const Bytes kHuffmanTable =
    Segment(0xC4, {0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B});
const Bytes kQuantTable = Segment(0xDB, Bytes(65, 0x10));
const Bytes kArithmeticTable = Segment(0xCC, {0x00, 0x05, 0x01, 0x07});
const Bytes kJfif = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
const Bytes kExif = Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0x4D, 0x4D, 0, 0x2A});
const Bytes kComment = Segment(0xFE, {'n', 'o', 't', 'i', 'c', 'e'});
const Bytes kRestartInterval = Segment(0xDD, {0x00, 0x04});
const Bytes kScan = Segment(0xDA, {1, 1, 0, 0, 63, 0});

Bytes Jpeg(std::initializer_list<Bytes> parts) {
    Bytes b = Marker(0xD8);
    for (const Bytes& part : parts) {
        b.insert(b.end(), part.begin(), part.end());
    }
    return b;
}

TEST(JpegSize, TheFrameAfterTheSegmentsThatMayComeFirst) {
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<JpegSize> size;
    } cases[] = {
        {"as Qt writes it", Jpeg({kJfif, kQuantTable, Frame(0xC0, 320, 200), kHuffmanTable, kScan}),
         JpegSize{320, 200}},
        {"Huffman table first", Jpeg({kJfif, kQuantTable, kHuffmanTable, Frame(0xC0, 320, 200), kScan}),
         JpegSize{320, 200}},
        {"progressive, tables first",
         Jpeg({kExif, kHuffmanTable, kQuantTable, Frame(0xC2, 1024, 768), kScan}), JpegSize{1024, 768}},
        {"arithmetic table first", Jpeg({kArithmeticTable, Frame(0xC9, 64, 48), kScan}), JpegSize{64, 48}},
        {"JPG extension marker first", Jpeg({Segment(0xC8, {1, 2, 3}), Frame(0xC1, 7, 9), kScan}),
         JpegSize{7, 9}},
        {"comment, restart interval", Jpeg({kComment, kRestartInterval, Frame(0xC3, 2, 3), kScan}),
         JpegSize{2, 3}},
        {"lossless hierarchical", Jpeg({kHuffmanTable, Frame(0xCF, 65535, 1), kScan}), JpegSize{65535, 1}},
        // Fill bytes before a marker, and the markers that carry no segment.
        {"fill bytes", Jpeg({Bytes{0xFF, 0xFF}, kJfif, Marker(0x01), Marker(0xD3), Frame(0xC0, 5, 6)}),
         JpegSize{5, 6}},
        {"no start of image", Bytes{0x00, 0xD8, 0xFF, 0xC0}, std::nullopt},
        {"scan before any frame", Jpeg({kHuffmanTable, kScan, Frame(0xC0, 5, 6)}), std::nullopt},
        {"end before any frame", Jpeg({kHuffmanTable, Marker(0xD9), Frame(0xC0, 5, 6)}), std::nullopt},
        {"a second start", Jpeg({Marker(0xD8), Frame(0xC0, 5, 6)}), std::nullopt},
        {"only tables", Jpeg({kQuantTable, kHuffmanTable}), std::nullopt},
        {"zero width", Jpeg({Frame(0xC0, 0, 6)}), std::nullopt},
        {"zero height", Jpeg({Frame(0xC0, 5, 0)}), std::nullopt},
        {"frame too short for a size", Jpeg({Segment(0xC0, {8, 0, 5, 0})}), std::nullopt},
        {"segment past the end", Jpeg({Bytes{0xFF, 0xE0, 0x40, 0x00, 'J'}}), std::nullopt},
        {"length below its own two bytes", Jpeg({Bytes{0xFF, 0xE0, 0x00, 0x01}, Frame(0xC0, 5, 6)}),
         std::nullopt},
        {"garbage between segments", Jpeg({kJfif, Bytes{0x12}, Frame(0xC0, 5, 6)}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseJpegSize(c.bytes), c.size) << c.what;
        // Cut anywhere before its frame's size, a picture has none.
        if (c.size) {
            EXPECT_EQ(ParseJpegSize(std::span(c.bytes).first(6)), std::nullopt) << c.what;
        }
    }
}

TEST(JpegSize, AFileUpToItsCap) {
    test::TempDir dir("norvel-jpeg");
    const Bytes picture = Jpeg({kHuffmanTable, Frame(0xC0, 320, 200), kScan});
    test::WriteFile(dir / "notice.jpg", std::string(picture.begin(), picture.end()));

    EXPECT_EQ(ReadJpegSize(dir / "notice.jpg"), (JpegSize{320, 200}));
    EXPECT_EQ(ReadJpegSize(dir / "notice.jpg", picture.size()), (JpegSize{320, 200}));
    EXPECT_EQ(ReadJpegSize(dir / "notice.jpg", picture.size() - 1), std::nullopt);
    EXPECT_EQ(ReadJpegSize(dir / "missing.jpg"), std::nullopt);
    EXPECT_EQ(ReadJpegSize(dir.path()), std::nullopt);
}

}  // namespace
}  // namespace norvel
