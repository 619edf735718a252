// What the fuzz targets check of every text a reader hands out: well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvel::fuzz {

// Walks the text one sequence at a time by bit patterns alone: the lead byte gives the length, the
// rest must be continuation bytes. Empty text passes.
inline bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80             ? 1
                                   : (c & 0xE0) == 0xC0 ? 2
                                   : (c & 0xF0) == 0xE0 ? 3
                                   : (c & 0xF8) == 0xF0 ? 4
                                                        : 0;
        // Length 0 marks a byte that cannot lead, such as 0x80. The bounds test keeps s[i + k]
        // inside the text: a final E2 82 needs three bytes and fails.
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

}  // namespace norvel::fuzz
