// White-space separated tokens of the vendor's description files, read the way a formatted read
// with a width ("%1023s") reads them: a longer run of characters is split into several tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace norvel {

inline constexpr std::size_t kMaxToken = 1023;

template <typename Char>
constexpr bool IsBlank(Char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
class TokenReader {
  public:
    explicit TokenReader(std::basic_string_view<Char> text) : text_(text) {}

    // The next token of at most `width` characters; nothing at the end of the text.
    std::optional<std::basic_string_view<Char>> Next(std::size_t width = kMaxToken) {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_]) && pos_ - start < width) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

    // The rest of the current line as a line read with a buffer of `width` + 1 characters gives it:
    // up to and including the line end, at most `width` characters; nothing at the end of the text.
    std::optional<std::basic_string_view<Char>> RestOfLine(std::size_t width) {
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && pos_ - start < width) {
            if (text_[pos_++] == '\n') {
                break;
            }
        }
        return text_.substr(start, pos_ - start);
    }

  private:
    std::basic_string_view<Char> text_;
    std::size_t pos_ = 0;
};

}  // namespace norvel
