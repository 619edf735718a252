// Korean code page 949 text, which the vendor's notice file is written in.
#pragma once

#include <string>
#include <string_view>

namespace norvel {

// Decodes code page 949 bytes into code points. A byte sequence that is not valid code page 949
// gives one U+FFFD per offending byte and decoding goes on after it, so no input is refused.
std::u32string DecodeCp949(std::string_view bytes);

// The UTF-8 form of code points; a value that is no Unicode scalar becomes U+FFFD.
std::string EncodeUtf8(std::u32string_view text);

}  // namespace norvel
