/*
 * Converts text in two separate steps: code page 949 bytes to code points through iconv, and code
 * points to UTF-8 through AppendUtf8. The decoder opens a converter for each call and feeds it the
 * input in rounds, each bounded by a fixed output buffer. After a bad byte it emits a replacement
 * and resumes one byte further on, so the position moves forward past any damage.
 */
#include "platform/Cp949.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/Utf8.h"

namespace norvel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

class Converter {
  public:
    Converter() : cd_(iconv_open("UTF-32LE", "CP949")) {}
    // A copy would close the same iconv descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd_);
        }
    }
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

  private:
    iconv_t cd_;
};

// Assembled byte by byte, so the result does not depend on the byte order of the machine.
char32_t FromLe(const unsigned char* b) {
    return static_cast<char32_t>(b[0]) | static_cast<char32_t>(b[1]) << 8 |
           static_cast<char32_t>(b[2]) << 16 | static_cast<char32_t>(b[3]) << 24;
}

}  // namespace

std::u32string DecodeCp949(std::string_view bytes) {
    std::u32string out;
    Converter converter;
    if (!converter.Ok()) {
        // Without the converter only ASCII can be read faithfully.
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out.push_back(b < 0x80 ? b : kReplacement);
        }
        return out;
    }
    out.reserve(bytes.size());
    std::size_t pos = 0;
    unsigned char buffer[4096];
    while (pos < bytes.size()) {
        char* in = const_cast<char*>(bytes.data() + pos);
        std::size_t inLeft = bytes.size() - pos;
        char* outPtr = reinterpret_cast<char*>(buffer);
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(converter.Handle(), &in, &inLeft, &outPtr, &outLeft);
        // errno means something only after a failed call; otherwise it may hold an old value.
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        const std::size_t produced = sizeof buffer - outLeft;
        // Characters converted before an error are stored first, so the replacement lands in its
        // place: 41 FF 42 gives 'A', U+FFFD, 'B'.
        for (std::size_t i = 0; i + 4 <= produced; i += 4) {
            out.push_back(FromLe(buffer + i));
        }
        pos = static_cast<std::size_t>(in - bytes.data());
        if (error == EILSEQ || error == EINVAL) {
            // An invalid or cut-off sequence: mark its first byte and go on with the next one.
            out.push_back(kReplacement);
            ++pos;
            // Puts the converter back into its initial state before the next byte. E2BIG needs no
            // such step: the buffer was merely full, and the next round continues at `pos`.
            iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
        } else if (error != 0 && error != E2BIG) {
            break;
        }
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        const bool scalar = c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
        AppendUtf8(out, scalar ? static_cast<std::uint32_t>(c) : 0xFFFDu);
    }
    return out;
}

}  // namespace norvel
