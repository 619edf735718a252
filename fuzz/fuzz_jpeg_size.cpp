// Feeds arbitrary bytes to the JPEG size reader that guards the notice pictures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/JpegSize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto jpeg = norvel::ParseJpegSize(std::span(data, size));
    if (jpeg && (jpeg->width <= 0 || jpeg->height <= 0 || jpeg->width > 65535 || jpeg->height > 65535)) {
        std::abort();
    }
    return 0;
}
