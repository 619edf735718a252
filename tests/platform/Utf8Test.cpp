// Byte strings repaired into UTF-8: every byte that belongs to no well-formed sequence becomes one
// U+FFFD, and everything well-formed stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace norvel {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(ValidUtf8, ReplacesEachStrayByteAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ASCII and Korean", "a/공지.jpg", "a/공지.jpg"},
        {"four-byte form", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"Latin-1 letter before a separator", "caf\xE9/Data", "caf" + R + "/Data"},
        {"Latin-1 letter at the end", "caf\xE9", "caf" + R},
        {"code page 949 pair", "\xB0\xF8", R + R},
        {"a cut-off three-byte form counts byte by byte", "\xEA\xB3", R + R},
        {"lead byte followed by a valid letter", "\xEA\xEA\xB3\xB5", R + "\xEA\xB3\xB5"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", R + R + R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"bytes that never start a form", "\xFE\xFF\x80", R + R + R},
        {"embedded NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValidUtf8(c.in), c.out);
    }
}

}  // namespace
}  // namespace norvel
