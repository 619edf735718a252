/*
 * Exercises an INI editor and its readers on exact bytes. ApplyIniWrites turns a file image and a
 * list of writes into a new image, FindIniValue looks a value up in an image, and the profile
 * functions read from a file on disk and fall back to a default. Images are compared whole, so a
 * change of encoding, line ends or neighbouring lines shows up, and the batch test reads back with
 * FindIniValue what the editor wrote. The fixture at the end gives the tests that need real files
 * a temporary folder of their own.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace norvel {
namespace {

namespace fs = std::filesystem;

// A UTF-16 file image: byte order mark, then the units.
std::string Utf16(std::u16string_view units, bool bigEndian = false) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : units) {
        // Shifts split the unit, so the result does not depend on the byte order of the machine.
        // The unit 0x005B, a '[', becomes 5B 00 in a little-endian image and 00 5B in a big-endian
        // one.
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// A code page 949 template as the vendor ships them: Hangul comments, CRLF.
const std::string kTemplate =
    "; \xC2\xF7\xB7\xAE \xBC\xB3\xC1\xA4\r\n"  // "; 차량 설정"
    "[CONFIG]\r\n"
    "Model = SONATA\r\n"
    "; \xC7\xD1\xB1\xDB\r\n"  // "; 한글"
    "Lang=\xC7\xD1\xB1\xDB\r\n"
    "\r\n"
    "[INSTINFO]\r\n"
    "Version=1.0\r\n";

// before and after are whole file images. They are std::string because UTF-16 images contain zero
// bytes, at which a C string would end.
struct EditCase {
    const char* name;
    std::string before;
    std::vector<IniWrite> writes;
    std::string after;
};

// An existing key has its value replaced in place; a missing key gets a line after the section's
// last key, or right under the header if there is none; a missing section is appended together
// with the key. In kTemplate, Serial=123 therefore lands between Lang and the blank line before
// [INSTINFO]. New lines end in CRLF if the file has one CRLF or is empty, otherwise in LF.
TEST(ApplyIniWrites, EditsOnlyWhatTheWritesNeed) {
    // In code page 949, 81 41 and 81 61 are two different characters whose second bytes happen to
    // be the codes of A and a. Folding case byte by byte would put the write for 81 61 into the
    // section named 81 41; the expected result appends a section of its own.
    const EditCase cases[] = {
        {"existing key takes the new value in place, spacing and other lines kept",
         kTemplate,
         {{"CONFIG", "Model", "K5"}},
         "; \xC2\xF7\xB7\xAE \xBC\xB3\xC1\xA4\r\n[CONFIG]\r\nModel = K5\r\n; \xC7\xD1\xB1\xDB\r\n"
         "Lang=\xC7\xD1\xB1\xDB\r\n\r\n[INSTINFO]\r\nVersion=1.0\r\n"},
        {"whole rest of the line is the value, there are no inline comments",
         "[A]\nk = old ; note  \nz=1\n",
         {{"A", "k", "new"}},
         "[A]\nk = new\nz=1\n"},
        {"a value bringing its own leading blanks replaces the spacing",
         "[A]\nk =  1\n",
         {{"A", "k", " 2"}},
         "[A]\nk = 2\n"},
        {"section and key names match trimmed and ignoring ASCII case",
         "[ config ]\n  model\t= 1\n",
         {{"CONFIG", " MODEL ", "2"}},
         "[ config ]\n  model\t= 2\n"},
        {"missing key goes after the section's last key, not after comments or blank lines",
         kTemplate,
         {{"CONFIG", "Serial", "123"}},
         "; \xC2\xF7\xB7\xAE \xBC\xB3\xC1\xA4\r\n[CONFIG]\r\nModel = SONATA\r\n; \xC7\xD1\xB1\xDB\r\n"
         "Lang=\xC7\xD1\xB1\xDB\r\nSerial=123\r\n\r\n[INSTINFO]\r\nVersion=1.0\r\n"},
        {"missing key in a section without keys goes under its header",
         ";k=0\nk=0\n[A]\n;k=1\nnote\n\n[B]\n",
         {{"A", "k", "2"}},
         ";k=0\nk=0\n[A]\nk=2\n;k=1\nnote\n\n[B]\n"},
        {"missing section goes at the end",
         kTemplate,
         {{"PATH", "Root", "\\Storage Card"}},
         kTemplate + "[PATH]\r\nRoot=\\Storage Card\r\n"},
        {"missing section after a last line without line end",
         "[A]\nx=1",
         {{"B", "k", "v"}},
         "[A]\nx=1\n[B]\nk=v\n"},
        {"missing key after a last line without line end",
         "[A]\r\nx=1",
         {{"A", "y", "2"}},
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"a last line ending in a lone CR gets only the LF",
         "[A]\r\nx=1\r",
         {{"A", "y", "2"}},
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"value on a last line without line end is replaced there",
         "[A]\nx=1",
         {{"A", "x", "22"}},
         "[A]\nx=22"},
        {"trailing bytes after the edited section are kept",
         "[A]\nx=1\n[B]\nend",
         {{"A", "x", "2"}},
         "[A]\nx=2\n[B]\nend"},
        {"one CRLF in an LF file makes new lines CRLF",
         "[A]\nx=1\r\n",
         {{"B", "k", "v"}},
         "[A]\nx=1\r\n[B]\r\nk=v\r\n"},
        {"new file is written with CRLF", "", {{"CONFIG", "Model", "K5"}}, "[CONFIG]\r\nModel=K5\r\n"},
        {"only the first of two same-named sections is edited, even for a missing key",
         "[A]\nx=1\n[B]\n[a]\nx=2\ny=3\n",
         {{"A", "x", "9"}, {"A", "y", "8"}},
         "[A]\nx=9\ny=8\n[B]\n[a]\nx=2\ny=3\n"},
        {"only the first of two same-named keys is edited",
         "[A]\nx=1\nX=2\n",
         {{"A", "x", "5"}},
         "[A]\nx=5\nX=2\n"},
        {"header without ']' names the rest of the line", "[A \nx=1\n", {{"A", "x", "2"}}, "[A \nx=2\n"},
        {"second byte of a Hangul name is not case-folded",
         "[\x81\x41]\r\nName=\xC7\xD1\r\n",  // "[갂]"; "갵" is 81 61
         {{"\x81\x61", "Name", "x"}, {"\x81\x41", "name", "\xBC\xB3"}},
         "[\x81\x41]\r\nName=\xBC\xB3\r\n[\x81\x61]\r\nName=x\r\n"},
        {"later writes see earlier ones", "", {{"A", "k", "1"}, {"a", "K", "2"}}, "[A]\r\nk=2\r\n"},
        {"UTF-16LE file stays UTF-16LE, values converted from UTF-8",
         Utf16(u"; \uCC28\uB7C9\r\n[CONFIG]\r\nModel=A\r\n"),
         {{"CONFIG", "Model", "B"}, {"CONFIG", "Name", "\xED\x95\x9C"}},  // "한"
         Utf16(u"; \uCC28\uB7C9\r\n[CONFIG]\r\nModel=B\r\nName=\uD55C\r\n")},
        {"UTF-16BE file stays UTF-16BE",
         Utf16(u"[A]\n", true),
         {{"A", "k", "v"}},
         Utf16(u"[A]\nk=v\n", true)},
        {"odd last byte of a UTF-16 file stays last",
         Utf16(u"[A]\r\n") + "Z",
         {{"B", "k", "v"}},
         Utf16(u"[A]\r\n[B]\r\nk=v\r\n") + "Z"},
        {"UTF-8 byte order mark is not part of the first header",
         "\xEF\xBB\xBF[A]\nx=1\n",
         {{"A", "x", "2"}},
         "\xEF\xBB\xBF[A]\nx=2\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IniEditResult result = ApplyIniWrites(c.before, c.writes);
        EXPECT_TRUE(result.allApplied);
        EXPECT_EQ(result.bytes, c.after);
        // A second pass has to find the sections and keys the first one made and change nothing.
        // This catches an inserted line that the editor itself would not recognise again.
        EXPECT_EQ(ApplyIniWrites(result.bytes, c.writes).bytes, result.bytes) << "not idempotent";
    }
}

// Written out, these would be read as something else: the key k=x would end at its '=', ;k would
// be a comment, [k a header, a ']' would cut the section name short, and a line break would split
// the line. Such a write is dropped whole and reported through allApplied.
TEST(ApplyIniWrites, SkipsWritesThatWouldNotReadBack) {
    const std::string before = "[A]\r\nk=1\r\n";
    const IniWrite unstorable[] = {
        {"A", "", "1"},   {"A", "  ", "1"},     {"A", "k=x", "1"},    {"A", ";k", "1"},   {"A", "[k", "1"},
        {"A]", "k", "1"}, {"A", "k", "1\r\n2"}, {"A", "k", "1\n[B]"}, {"A\nB", "k", "1"}, {"A", "k\r", "1"},
    };
    for (const IniWrite& w : unstorable) {
        SCOPED_TRACE(w.section + "|" + w.key + "|" + w.value);
        const IniEditResult result = ApplyIniWrites(before, {w});
        EXPECT_FALSE(result.allApplied);
        EXPECT_EQ(result.bytes, before);
    }

    // Invalid UTF-8 cannot go into a UTF-16 file; the writes around it still do.
    const IniEditResult mixed =
        ApplyIniWrites(Utf16(u"[A]\r\n"), {{"A", "x", "1"}, {"A", "y", "\xC3"}, {"A", "z", "3"}});
    EXPECT_FALSE(mixed.allApplied);
    EXPECT_EQ(mixed.bytes, Utf16(u"[A]\r\nx=1\r\nz=3\r\n"));
}

// Some writes depend on earlier ones: config/MODEL has to hit the key that CONFIG/Model set, and
// Maps has to go into the [PATH] section that Root created. The UTF-16 start also lacks
// [INSTINFO], so the batch creates that too.
TEST(ApplyIniWrites, BatchEqualsOneWriteAtATime) {
    const std::vector<IniWrite> writes = {
        {"CONFIG", "Model", "K5"},     {"CONFIG", "Serial", "A1"},  {"INSTINFO", "Version", "2.0"},
        {"INSTINFO", "Date", "today"}, {"config", "MODEL", "K7"},   {"PATH", "Root", "SD"},
        {"CONFIG", "bad=key", "x"},    {"INSTINFO", "Tool", "cli"}, {"PATH", "Maps", "SD\\Maps"},
    };
    for (const std::string& start : {kTemplate, Utf16(u"[CONFIG]\r\nModel=A\r\n")}) {
        const IniEditResult batch = ApplyIniWrites(start, writes);
        EXPECT_FALSE(batch.allApplied);  // the bad key is skipped
        std::string single = start;
        for (const IniWrite& w : writes) {
            // Each step parses the output of the step before, so equality with the batch shows
            // that the batch sees its own earlier edits as a fresh parse would.
            single = ApplyIniWrites(single, {w}).bytes;
        }
        EXPECT_EQ(batch.bytes, single);
        EXPECT_EQ(FindIniValue(batch.bytes, "CONFIG", "Model"), "K7");
        EXPECT_EQ(FindIniValue(batch.bytes, "PATH", "Maps"), "SD\\Maps");
    }
}

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    // nullopt means that no such key was found; an empty string is a key with an empty value.
    std::optional<std::string> value;
};

// The limit of 127 counts bytes in a code page 949 file and units in a UTF-16 one, and never
// splits a character. 126 letters and a two-byte Hangul character make 128, so the character goes
// and 126 remain; 125 letters and the same character make 127 and stay, and the x after them is
// cut. A surrogate pair after 126 units is dropped in the same way.
TEST(FindIniValue, ReadsAsTheProfileFunctionsDo) {
    const std::string a200(200, 'a');
    // Rows with zero bytes pass an explicit length, since a string built from the bare literal
    // would end at the first zero. The bytes 00 D8 are the little-endian unit 0xD800, half a pair,
    // which comes back as EF BF BD, the UTF-8 form of U+FFFD.
    const ReadCase cases[] = {
        {"blanks around the value are trimmed", "[A]\r\nk = \t v x \t\r\n", "A", "k", "v x"},
        {"enclosing double quotes go, blanks inside stay", "[A]\nk = \" v \" \n", "A", "k", " v "},
        {"enclosing single quotes go", "[A]\nk='v'\n", "A", "k", "v"},
        {"unmatched quotes stay", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
        {"a lone quote stays", "[A]\nk=\"\n", "A", "k", "\""},
        {"empty value is a value", "[A]\nk=\n", "A", "k", ""},
        {"at most 127 bytes", "[A]\nk=" + a200, "A", "k", a200.substr(0, 127)},
        {"a Hangul character that would pass 127 bytes is left out whole",
         "[A]\nk=" + a200.substr(0, 126) + "\xC7\xD1", "A", "k", a200.substr(0, 126)},
        {"a Hangul character ending at 127 bytes stays", "[A]\nk=" + a200.substr(0, 125) + "\xC7\xD1x", "A",
         "k", a200.substr(0, 125) + "\xC7\xD1"},
        {"names match ignoring case and blanks", "[ Config ]\n Model =1\n", "CONFIG", " model", "1"},
        {"Hangul section names match exactly", "[\x81\x41]\nk=1\n", "\x81\x61", "k", std::nullopt},
        {"first section of a name wins, even without the key", "[A]\nx=1\n[a]\nk=2\n", "A", "k",
         std::nullopt},
        {"first key of a name wins", "[A]\nk=1\nK=2\n", "A", "K", "1"},
        {"keys do not leak into the next section", "[A]\n[B]\nk=1\n", "A", "k", std::nullopt},
        {"keys before any section belong to none", "k=1\n[A]\n", "A", "k", std::nullopt},
        {"comment lines are not keys", "[A]\n  ;k=1\n", "A", "k", std::nullopt},
        {"lines without '=' are not keys", "[A]\nk\nk2=2\n", "A", "k", std::nullopt},
        {"a key with an empty name is never found", "[A]\n=1\n", "A", "", std::nullopt},
        {"missing section", "[A]\nk=1\n", "B", "k", std::nullopt},
        {"UTF-16 values come back as UTF-8", Utf16(u"[A]\r\nk=\uD55C\U0001F600\r\n"), "A", "k",
         "\xED\x95\x9C\xF0\x9F\x98\x80"},
        {"UTF-16 values stop at 127 units without splitting a pair",
         Utf16(u"[A]\nk=" + std::u16string(126, u'a') + u"\U0001F600"), "A", "k", a200.substr(0, 126)},
        {"lone surrogate reads as U+FFFD", Utf16(u"[A]\nk=") + std::string("\x00\xD8", 2), "A", "k",
         "\xEF\xBF\xBD"},
        {"binary junk around a good section", std::string("\0\r\xFF[\n\r\r\n[A]\nk=1\n\0", 17), "A", "k",
         "1"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindIniValue(c.file, c.section, c.key), c.value);
    }
}

class IniFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X in this buffer, so the string has to be
        // writable, and dir_ is set from it after the call.
        std::string pattern = (fs::temp_directory_path() / "inifile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error code remove_all does not throw for a folder it cannot remove, so cleaning
        // up does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path Put(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        // Binary mode stores CRLF and zero bytes as given. The stream is a temporary, closed at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path dir_;
};

TEST_F(IniFileTest, ReadersFallBackToTheDefault) {
    const fs::path ini = Put("Trip.ini", "[CONFIG]\r\nModel=K5\r\nEmpty=\r\n");
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "Model", "-", ini), "K5");
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "Empty", "-", ini), "");
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "Other", "-", ini), "-");
    EXPECT_EQ(GetPrivateProfileString("OTHER", "Model", "-", ini), "-");
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "Model", "-", dir_ / "missing.ini"), "-");
    // The path is a folder, which holds no text to read, and counts like a missing file.
    EXPECT_EQ(GetPrivateProfileString("CONFIG", "Model", "-", dir_), "-");
}

// The number is read from the value after blanks and quotes are gone, so "15" in quotes is 15, and
// 12abc stops at 12. Without a digit the default comes back, here -1, which no readable row
// contains; numbers outside the int range stop at INT_MAX or INT_MIN.
TEST_F(IniFileTest, IntegerReader) {
    const fs::path ini = Put("Trip.ini",
                             "[N]\nplain=42\nblanks= -7 \nplus=+3\nsuffix=12abc\nquoted=\"15\"\nword=abc\n"
                             "sign=-\nempty=\nhuge=99999999999\ntiny=-99999999999\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"plain", 42}, {"blanks", -7}, {"plus", 3},       {"suffix", 12},    {"quoted", 15},  {"word", -1},
        {"sign", -1},  {"empty", -1},  {"huge", INT_MAX}, {"tiny", INT_MIN}, {"missing", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileInt("N", c.key, -1, ini), c.expected) << c.key;
    }
    EXPECT_EQ(GetPrivateProfileInt("N", "plain", -1, dir_ / "missing.ini"), -1);
}

}  // namespace
}  // namespace norvel
