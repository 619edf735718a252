/*
 * Finds and edits values in INI text held in memory, with templates that work on bytes or UTF-16
 * units alike. The byte order mark picks the path: UTF-16 files are decoded into units first,
 * other files are handled as bytes past any UTF-8 mark. Locate does the parsing for both
 * directions: ReadValue cuts the value out of the range it reports, while ApplyOne replaces that
 * range or inserts a line at the position it gives. Each write searches the text again, since the
 * one before may have shifted the offsets.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>

#include "platform/Decimal.h"
#include "platform/SmallFile.h"
#include "platform/Utf8.h"

namespace norvel {

namespace {

// Settings files are a few kilobytes; anything far larger is not one, and reading it whole could
// exhaust memory.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// The profile functions hand back at most this many characters (the original's buffers held 128).
constexpr std::size_t kMaxValueUnits = 127;

// Tells CharLength how units group into characters; byte order plays no part here, because UTF-16
// text is decoded before it is parsed.
enum class Charset { Cp949, Utf8, Utf16 };

template <class C>
using View = std::basic_string_view<C>;
template <class C>
using Text = std::basic_string<C>;

template <class C>
unsigned Unit(C c) {
    // Plain char may be signed; without this cast a byte such as 0xB0 would turn into a huge
    // number and miss the range checks.
    if constexpr (sizeof(C) == 1) {
        return static_cast<unsigned char>(c);
    } else {
        return static_cast<unsigned>(c);
    }
}

template <class C>
bool IsBlank(C c) {
    return c == C(' ') || c == C('\t');
}

// Text made of blanks alone gives an empty view, since the second loop stops at `b`.
template <class C>
View<C> Trim(View<C> s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// These ranges include ASCII letters but not '[', ']', '=', ';', quotes, blanks or line ends. That
// is why the parser may search for those as single bytes without hitting half a character.
bool IsCp949Trail(unsigned c) {
    return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0x81 && c <= 0xFE);
}

// Length of a well-formed UTF-8 sequence at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i, char32_t* out = nullptr) {
    const unsigned c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
        n = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n) {
        return 0;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. Two-byte sequences need no
    // check, as a lead of C2 or more already gives at least 0x80.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    if (out != nullptr) {
        *out = cp;
    }
    return n;
}

// Code units of the character starting at s[i]; malformed sequences count one unit at a time.
template <class C>
std::size_t CharLength(View<C> s, std::size_t i, Charset cs) {
    const unsigned c = Unit(s[i]);
    switch (cs) {
        case Charset::Cp949:
            // A lead byte at the end of the text or before an unfit trail byte counts as one unit,
            // so callers still move forward.
            return c >= 0x81 && c <= 0xFE && i + 1 < s.size() && IsCp949Trail(Unit(s[i + 1])) ? 2 : 1;
        case Charset::Utf8:
            // The byte-only helper would not compile for char16_t, hence the compile-time test.
            if constexpr (sizeof(C) == 1) {
                const std::size_t n = Utf8SequenceLength(s, i);
                return n == 0 ? 1 : n;
            }
            return 1;
        case Charset::Utf16:
            return c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && Unit(s[i + 1]) >= 0xDC00 &&
                           Unit(s[i + 1]) <= 0xDFFF
                       ? 2
                       : 1;
    }
    return 1;
}

template <class C>
unsigned FoldAscii(C c) {
    const unsigned u = Unit(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

// ASCII case is ignored only in single-unit characters: the second byte of a code page 949
// character may be an ASCII letter, and folding it would make two different Hangul names equal.
template <class C>
bool NamesEqual(View<C> a, View<C> b, Charset cs) {
    // Folding never changes the length, so names of different sizes cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size();) {
        const std::size_t n = CharLength(a, i, cs);
        if (n == 1) {
            if (FoldAscii(a[i]) != FoldAscii(b[i])) {
                return false;
            }
        } else if (a.substr(i, n) != b.substr(i, n)) {
            return false;
        }
        i += n;
    }
    return true;
}

// Widening each char by itself is right only for ASCII, whose values are the same in the charsets
// handled here.
template <class C>
void AppendAscii(Text<C>& out, std::string_view ascii) {
    for (const char c : ascii) {
        out.push_back(C(c));
    }
}

template <class C>
bool Contains(View<C> s, char c) {
    return s.find(C(c)) != View<C>::npos;
}

// Where a (section, key) pair sits in the text, or where it would go.
struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    std::size_t valueBegin = 0;  // just after the '='
    std::size_t valueEnd = 0;    // end of the line, before any CR
    std::size_t insertAt = 0;    // after the last key line of the section (or its header)
};

// One pass over the lines; section and key must be trimmed already.
template <class C>
Location Locate(View<C> text, View<C> section, View<C> key, Charset cs) {
    Location loc;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find(C('\n'), pos);
        const std::size_t next = lf == View<C>::npos ? text.size() : lf + 1;
        // `end` leaves out the line end while `next` steps over it, so a value never includes its
        // CR or LF and an insertion at `next` starts a fresh line.
        std::size_t end = lf == View<C>::npos ? text.size() : lf;
        if (end > pos && text[end - 1] == C('\r')) {
            --end;
        }
        const View<C> line = text.substr(pos, end - pos);
        std::size_t first = 0;
        while (first < line.size() && IsBlank(line[first])) {
            ++first;
        }
        if (first < line.size() && line[first] == C('[')) {
            // Any further header ends the search, even one that repeats the name, so a key in a
            // later section of that name is not found.
            if (inSection) {
                break;
            }
            const View<C> rest = line.substr(first + 1);
            // Without a ']' the find gives npos and the name runs to the end of the line: "[Trip"
            // still opens Trip.
            const View<C> name = Trim(rest.substr(0, rest.find(C(']'))));
            if (NamesEqual(name, section, cs)) {
                loc.sectionFound = true;
                // Set at the header already, so that a section without keys takes its first one
                // directly below it.
                loc.insertAt = next;
                inSection = true;
            }
        } else if (inSection && first < line.size() && line[first] != C(';')) {
            const std::size_t eq = line.find(C('='), first);
            if (eq != View<C>::npos) {
                // Moves only past lines with an '=', so a new key goes above any blank lines or
                // comments that close the section.
                loc.insertAt = next;
                if (NamesEqual(Trim(line.substr(first, eq - first)), key, cs)) {
                    loc.keyFound = true;
                    // `eq` counts from the line start and `pos` from the text start. In "[A]\nx =
                    // 1\n" the key line has pos 4 and eq 2, so the value spans 7 to 9 and still
                    // holds its leading blank.
                    loc.valueBegin = pos + eq + 1;
                    loc.valueEnd = end;
                    return loc;
                }
            }
        }
        pos = next;
    }
    return loc;
}

// A single CRLF anywhere decides for CRLF, even when other lines end in a bare LF.
template <class C>
std::string_view NewLineEnd(View<C> text) {
    const C crlf[] = {C('\r'), C('\n')};
    if (text.find(View<C>(crlf, 2)) != View<C>::npos) {
        return "\r\n";
    }
    // A file without any line end gets what Windows writes into a new one.
    return text.find(C('\n')) == View<C>::npos ? "\r\n" : "\n";
}

// Refuses what could not be read back as written: names that would parse as something else and
// values that would spill onto a line of their own.
template <class C>
bool Storable(View<C> section, View<C> key, View<C> value) {
    if (key.empty() || key.front() == C(';') || key.front() == C('[') || Contains(key, '=')) {
        return false;
    }
    for (const View<C> s : {section, key, value}) {
        if (Contains(s, '\r') || Contains(s, '\n')) {
            return false;
        }
    }
    return !Contains(section, ']');
}

template <class C>
bool ApplyOne(Text<C>& text, View<C> section, View<C> key, View<C> value, Charset cs) {
    // Locate compares against trimmed names, so these must be trimmed too. The value is stored
    // with its blanks as given.
    section = Trim(section);
    key = Trim(key);
    if (!Storable(section, key, value)) {
        return false;
    }
    const Location loc = Locate(View<C>(text), section, key, cs);
    if (loc.keyFound) {
        // "Key = Value" in a template keeps its spacing, unless the new value brings its own.
        std::size_t from = loc.valueBegin;
        // "Key = 1" becomes "Key = 20" whether the new value is "20" or " 20". An empty value also
        // skips the blanks and leaves "Key = ".
        if (value.empty() || !IsBlank(value.front())) {
            while (from < loc.valueEnd && IsBlank(text[from])) {
                ++from;
            }
        }
        // The range stops before any CR, so the line keeps its own line end; everything else after
        // the '=' goes, trailing blanks included.
        text.replace(from, loc.valueEnd - from, value);
        return true;
    }
    const std::string_view eol = NewLineEnd(View<C>(text));
    const std::size_t at = loc.sectionFound ? loc.insertAt : text.size();
    Text<C> add;
    // Adding y=2 to "[A]\nx=1" must first finish the last line, or the result would be "x=1y=2".
    // At any earlier position the preceding unit is already an LF.
    if (at > 0 && text[at - 1] != C('\n')) {
        // Only the last line can lack its LF; a CR already there becomes part of the line end.
        AppendAscii(add, text[at - 1] == C('\r') ? std::string_view("\n") : eol);
    }
    if (!loc.sectionFound) {
        add.push_back(C('['));
        add += section;
        add.push_back(C(']'));
        AppendAscii(add, eol);
    }
    add += key;
    add.push_back(C('='));
    add += value;
    AppendAscii(add, eol);
    text.insert(at, add);
    return true;
}

// Stops at the first malformed sequence and leaves `out` half filled, so the result may be used
// only when this returns true.
bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        char32_t cp = 0;
        const std::size_t n = Utf8SequenceLength(in, i, &cp);
        if (n == 0) {
            return false;
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Splits the 20 bits left after the subtraction: U+1F600 gives 0xF600, whose upper ten
            // bits make D83D and lower ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
        i += n;
    }
    return true;
}

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A length of 2 proves that the low half follows, so reading the next unit stays in
            // bounds. A lone half, high or low, gives 1.
            if (CharLength(in, i, Charset::Utf16) == 2) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = 0xFFFD;
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

enum class Encoding { Cp949, Utf8Bom, Utf16Le, Utf16Be };

// Bytes without a known mark count as code page 949, and so does an empty file.
Encoding DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return Encoding::Utf16Le;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Encoding::Utf16Be;
    }
    return bytes.starts_with("\xEF\xBB\xBF") ? Encoding::Utf8Bom : Encoding::Cp949;
}

// The code units after the byte order mark; an odd last byte is left out.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return units;
}

// The exact inverse of DecodeUtf16. Units are copied without checking, so even unpaired surrogates
// survive an edit. It appends, because `out` already holds the byte order mark.
void EncodeUtf16(std::u16string_view units, bool bigEndian, std::string& out) {
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
}

template <class C>
std::optional<Text<C>> ReadValue(View<C> text, View<C> section, View<C> key, Charset cs) {
    // A line "=value" has an empty name; asking for that finds nothing, as no write can store it.
    if (Trim(key).empty()) {
        return std::nullopt;
    }
    const Location loc = Locate(text, Trim(section), Trim(key), cs);
    if (!loc.keyFound) {
        return std::nullopt;
    }
    // Trimming comes before the quotes are removed, so blanks inside quotes are kept. The size
    // test stops a lone quote from counting as both ends of a pair.
    View<C> value = Trim(text.substr(loc.valueBegin, loc.valueEnd - loc.valueBegin));
    if (value.size() >= 2 && (value.front() == C('"') || value.front() == C('\'')) &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::size_t keep = 0;
    while (keep < value.size()) {
        const std::size_t n = CharLength(value, keep, cs);
        // Stops before a character that would cross the limit: with 126 units kept, a two-unit
        // character is dropped and the value ends at 126.
        if (keep + n > kMaxValueUnits) {
            break;
        }
        keep += n;
    }
    return Text<C>(value.substr(0, keep));
}

}  // namespace

IniEditResult ApplyIniWrites(std::string_view fileBytes, const std::vector<IniWrite>& writes) noexcept {
    IniEditResult result;
    const Encoding encoding = DetectEncoding(fileBytes);
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        const bool bigEndian = encoding == Encoding::Utf16Be;
        std::u16string units = DecodeUtf16(fileBytes, bigEndian);
        std::u16string section, key, value;
        for (const IniWrite& w : writes) {
            // The order matters: a failed conversion ends the chain before ApplyOne could store a
            // half-filled string.
            const bool ok = Utf8ToUtf16(w.section, section) && Utf8ToUtf16(w.key, key) &&
                            Utf8ToUtf16(w.value, value) &&
                            ApplyOne<char16_t>(units, section, key, value, Charset::Utf16);
            // `ok` is worked out before it is combined, so one refused write does not keep later
            // ones from running.
            result.allApplied = result.allApplied && ok;
        }
        result.bytes.assign(fileBytes.substr(0, 2));
        EncodeUtf16(units, bigEndian, result.bytes);
        // Decoding left out the odd last byte; it goes back at the very end, behind any text that
        // was added.
        if (fileBytes.size() % 2 != 0) {
            result.bytes.push_back(fileBytes.back());
        }
        return result;
    }
    const std::size_t bom = encoding == Encoding::Utf8Bom ? 3 : 0;
    const Charset cs = encoding == Encoding::Utf8Bom ? Charset::Utf8 : Charset::Cp949;
    // The mark is taken off before parsing; otherwise a '[' right after it would not be the first
    // character of its line and the first section would be missed.
    std::string text(fileBytes.substr(bom));
    for (const IniWrite& w : writes) {
        const bool ok = ApplyOne<char>(text, w.section, w.key, w.value, cs);
        result.allApplied = result.allApplied && ok;
    }
    result.bytes.assign(fileBytes.substr(0, bom));
    result.bytes += text;
    return result;
}

std::optional<std::string> FindIniValue(std::string_view fileBytes, std::string_view section,
                                        std::string_view key) noexcept {
    const Encoding encoding = DetectEncoding(fileBytes);
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
        std::u16string section16, key16;
        // A name that is not valid UTF-8 has no UTF-16 form to compare, so it counts as missing.
        if (!Utf8ToUtf16(section, section16) || !Utf8ToUtf16(key, key16)) {
            return std::nullopt;
        }
        const std::u16string units = DecodeUtf16(fileBytes, encoding == Encoding::Utf16Be);
        const auto value = ReadValue<char16_t>(units, section16, key16, Charset::Utf16);
        return value ? std::optional<std::string>(Utf16ToUtf8(*value)) : std::nullopt;
    }
    if (encoding == Encoding::Utf8Bom) {
        return ReadValue<char>(fileBytes.substr(3), section, key, Charset::Utf8);
    }
    return ReadValue<char>(fileBytes, section, key, Charset::Cp949);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::filesystem::path& file) {
    try {
        if (const auto bytes = ReadSmallFile(file, kMaxFileBytes)) {
            if (auto value = FindIniValue(*bytes, section, key)) {
                return std::move(*value);
            }
        }
        return std::string(def);
    } catch (...) {
        // Copying `def` could throw as well, so an exception gives an empty string instead.
        return {};
    }
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::filesystem::path& file) {
    std::optional<std::string> value;
    try {
        if (const auto bytes = ReadSmallFile(file, kMaxFileBytes)) {
            value = FindIniValue(*bytes, section, key);
        }
    } catch (...) {
        return def;
    }
    // A missing value takes the same path as one without digits, and `anyDigit` tells both from a
    // real zero: "0" gives 0, "12 km" gives 12, "abc" gives `def`.
    const LeadingDecimal number = value ? ReadLeadingDecimal(*value) : LeadingDecimal{};
    return number.anyDigit ? number.value : def;
}

}  // namespace norvel
