// Fuzzes the reader of version resources in executables from a user's memory card.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "online/VersionInfo.h"

namespace {

bool IsUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xE0) == 0xC0 ? 2
                                   : (c & 0xF0) == 0xE0 ? 3
                                   : (c & 0xF8) == 0xF0 ? 4
                                                        : 0;
        if (length == 0 || i + length > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const norvel::VersionStrings result =
        norvel::ParseVersionStrings(std::span<const std::uint8_t>(data, size));
    // Without a translation there is nothing to report; what is reported is UTF-8 from within the
    // 64 KiB version block, which holds at most 32K UTF-16 units of 3 UTF-8 bytes each.
    if (!result.ok && (!result.ProductName.empty() || !result.FileVersion.empty())) {
        std::abort();
    }
    for (const std::string* s : {&result.ProductName, &result.FileVersion}) {
        if (!IsUtf8(*s) || s->size() > 3 * 0x8000) {
            std::abort();
        }
    }
    return 0;
}
