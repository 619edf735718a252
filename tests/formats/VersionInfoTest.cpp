/*
 * Checks that product name and file version are read correctly from Windows PE files, and that
 * damaged, foreign or oversized files give an empty result instead of a wrong one. The PE writer
 * builds an image in memory and reports in a PeLayout where its parts lie; the damage cases use
 * those offsets to overwrite single fields before the bytes are parsed. Tables of named cases feed
 * the parameterized tests, and separate tests go through real files to cover the size cap,
 * truncation and paths that are no regular file. A default VersionStrings means that no version
 * was found, while Found("", "") means that version information was there without the two strings.
 * The last tests check the writer itself, since the others rely on its images.
 */
#include "formats/VersionInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tools/pe/PeWriter.h"

namespace norvel {

// Must stay outside the unnamed namespace below: GoogleTest finds it by argument-dependent lookup,
// which would not look in there for a type of namespace norvel.
void PrintTo(const VersionStrings& v, std::ostream* os) {
    *os << "{ok=" << v.ok << ", productName=\"" << v.productName << "\", FileVersion=\"" << v.fileVersion
        << "\"}";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Language first, then code page. In that order, as eight hex digits, they name the string table:
// 0x0412 and 0x04B0 give "041204B0".
constexpr PeTranslation kKorean{0x0412, 0x04B0};
constexpr PeTranslation kGerman{0x0407, 0x04E4};
constexpr PeTranslation kEnglish{0x0409, 0x04B0};

// Sets ok even when both strings are empty, which is what tells this result from a default
// VersionStrings.
VersionStrings Found(std::string productName, std::string fileVersion) {
    return {true, std::move(productName), std::move(fileVersion)};
}

// The version that the damage and truncation tests start from. Their expected strings and the keys
// they search for, such as "041204B0", depend on these exact values.
PeVersion Launcher() {
    return SimplePeVersion("Auto Launcher", "2.1.0.7", kKorean);
}

// Without a version the image has no version resource. The default machine gives a PE32 optional
// header, whose field offsets the damage cases use.
Bytes Build(const std::optional<PeVersion>& version, PeLayout* layout = nullptr,
            PeMachine machine = PeMachine::Arm) {
    PeImage pe;
    pe.machine = machine;
    pe.version = version;
    return BuildPe(pe, layout);
}

// Little-endian, as PE files are. at() throws when a damage case computes an offset outside the
// image, so a wrong offset fails the test instead of corrupting memory.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// Low half first: 0x7FFF0010 is stored as 10 00 FF 7F.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t Get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// File offset of the version block whose zero-terminated UTF-16 key is `key`.
std::size_t BlockWithKey(const Bytes& b, const std::string& key) {
    // The key as UTF-16 with its terminating zero, so "AB" is searched as 41 00 42 00 00 00. The
    // terminator keeps "ProductName" from matching a longer key that starts with it.
    Bytes pattern;
    for (const char c : key + '\0') {
        pattern.push_back(static_cast<std::uint8_t>(c));
        pattern.push_back(0);
    }
    const auto it = std::search(b.begin(), b.end(), pattern.begin(), pattern.end());
    EXPECT_NE(it, b.end()) << key;
    // Three 16-bit fields stand before the key, namely the block's length, its value's length and
    // its type, so the block starts 6 bytes earlier. The first match in the file counts.
    return static_cast<std::size_t>(it - b.begin()) - 6;
}

// A folder of its own for each test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id keeps test processes running at the same time apart, and the counter
        // separates the folders within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("norvel-versioninfo-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    // Returns the path even if writing failed; the failure is recorded, and the caller goes on.
    std::filesystem::path Write(const std::string& name, const Bytes& bytes) const {
        const auto file = path_ / name;
        EXPECT_TRUE(WriteBytes(file, bytes));
        return file;
    }

  private:
    std::filesystem::path path_;
};

// ---- The requirement's edge cases, on every machine type the head units and the PC use ----

struct MachineCase {
    // Becomes part of the generated test's name, so it may hold only letters, digits and
    // underscores and must be unique in its table. The same goes for the other case types.
    const char* name;
    PeMachine machine;
    bool dll;
};

// Without an overload like this GoogleTest would print a case as raw bytes in its messages.
void PrintTo(const MachineCase& c, std::ostream* os) {
    *os << c.name;
}

struct EdgeCase {
    const char* name;
    // std::nullopt builds a file with no version resource at all, which differs from a resource
    // with empty contents.
    std::optional<PeVersion> version;
    VersionStrings expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.name;
}

// X64 is the entry with the wider PE32+ optional header, where the data directories start further
// on; the others use PE32. The dll flag varies as well, and must make no difference to the result.
const MachineCase kMachines[] = {
    {"Arm", PeMachine::Arm, false},
    {"Thumb", PeMachine::Thumb, true},
    {"ArmNt", PeMachine::ArmNt, false},
    {"MipsR4000", PeMachine::MipsR4000, false},
    {"MipsWceV2", PeMachine::MipsWceV2, true},
    {"X86", PeMachine::X86, false},
    {"X64", PeMachine::X64, true},
};

// The two kinds of missing data differ: without a Translation value there is no table to choose,
// so the result is not ok, even though the tables are there. With a translation but no string
// tables the result is ok with empty strings.
const EdgeCase kEdgeCases[] = {
    {"NoVersionResource", std::nullopt, {}},
    {"KoreanUppercaseTable", Launcher(), Found("Auto Launcher", "2.1.0.7")},
    {"NoProductName", SimplePeVersion("", "1.0.0.3", kKorean), Found("", "1.0.0.3")},
    {"NoFileVersion", SimplePeVersion("Hook Launcher", "", kEnglish), Found("Hook Launcher", "")},
    {"NoVarFileInfo", PeVersion{{kKorean}, false, Launcher().tables}, {}},
    {"EmptyTranslation", PeVersion{{}, true, Launcher().tables}, {}},
    {"NoStringFileInfo", PeVersion{{kKorean}, true, {}}, Found("", "")},
};

// Runs each machine with each edge case, 7 * 7 = 49 tests.
class VersionEdgeCases : public ::testing::TestWithParam<std::tuple<MachineCase, EdgeCase>> {};

TEST_P(VersionEdgeCases, ReadsFirstTranslationsStrings) {
    const auto& [machine, edge] = GetParam();
    PeImage pe;
    pe.machine = machine.machine;
    pe.dll = machine.dll;
    pe.version = edge.version;
    PeLayout layout;
    const Bytes image = BuildPe(pe, &layout);
    // The machine decides the optional header's layout, which the reader must follow.
    ASSERT_EQ(Get16(image, layout.ntHeaders + 24), IsPe32Plus(machine.machine) ? 0x20B : 0x10B);
    EXPECT_EQ(ParseVersionStrings(image), edge.expected);
}

INSTANTIATE_TEST_SUITE_P(Machines, VersionEdgeCases,
                         ::testing::Combine(::testing::ValuesIn(kMachines), ::testing::ValuesIn(kEdgeCases)),
                         [](const auto& info) {
                             // Joins both names, as in "Arm_NoProductName".
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- Which table and which key ----

struct LookupCase {
    const char* name;
    PeVersion version;
    VersionStrings expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

// The first translation alone decides the table, whatever the order of the tables in the file.
// With German listed first, "040704E4" is read although "040904B0" comes before it; when only the
// English table exists, nothing is taken from it and both strings stay empty. Language and code
// page must both match. Letter case matters neither in table names nor in keys, but keys must
// match in full, and the first of two equal keys wins.
const LookupCase kLookups[] = {
    {"LowercaseTableName",
     {{kKorean}, true, {{"041204b0", {{"ProductName", "Navi"}, {"FileVersion", "3.0"}}}}},
     Found("Navi", "3.0")},
    {"MixedCaseTableName",
     {{{0xABCD, 0xEF01}}, true, {{"AbCdeF01", {{"ProductName", "Navi"}, {"FileVersion", "3.0"}}}}},
     Found("Navi", "3.0")},
    {"KeysInOtherCase",
     {{kKorean}, true, {{"041204B0", {{"PRODUCTNAME", "Navi"}, {"fileversion", "3.0"}}}}},
     Found("Navi", "3.0")},
    {"FirstTranslationsTableComesSecond",
     {{kGerman, kEnglish},
      true,
      {{"040904B0", {{"ProductName", "English"}, {"FileVersion", "1.0"}}},
       {"040704E4", {{"ProductName", "Deutsch"}, {"FileVersion", "2.0"}}}}},
     Found("Deutsch", "2.0")},
    {"OnlySecondTranslationHasATable",
     {{kGerman, kEnglish}, true, {{"040904B0", {{"ProductName", "English"}, {"FileVersion", "1.0"}}}}},
     Found("", "")},
    {"TableOfAnotherCodePage",
     {{kKorean}, true, {{"041203B5", {{"ProductName", "Navi"}, {"FileVersion", "3.0"}}}}},
     Found("", "")},
    {"OtherKeysOnly",
     {{kKorean}, true, {{"041204B0", {{"CompanyName", "Norvel"}, {"ProductVersion", "3.0"}}}}},
     Found("", "")},
    {"KeyPrefixesDoNotMatch",
     {{kKorean}, true, {{"041204B0", {{"ProductNameX", "Wrong"}, {"FileVer", "9.9"}}}}},
     Found("", "")},
    {"EmptyValues",
     {{kKorean}, true, {{"041204B0", {{"ProductName", ""}, {"FileVersion", ""}}}}},
     Found("", "")},
    {"NonAsciiValues",
     {{kKorean}, true, {{"041204B0", {{"ProductName", "내비 Навигатор 🚗"}, {"FileVersion", "1.0 ß"}}}}},
     Found("내비 Навигатор 🚗", "1.0 ß")},
    {"FirstOfDuplicateKeys",
     {{kKorean}, true, {{"041204B0", {{"ProductName", "First"}, {"ProductName", "Second"}}}}},
     Found("First", "")},
};

class VersionLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(VersionLookups, FindsTheFirstTranslationsTableAndKeys) {
    EXPECT_EQ(ParseVersionStrings(Build(GetParam().version)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lookups, VersionLookups, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Files that are not PE files ----

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A DOS header whose field at 0x3C gives the offset of the NT headers, followed by zeros. `size`
// must be at least 64, since that field fills bytes 60 to 63.
Bytes MzWithNtAt(std::uint32_t offset, std::size_t size) {
    Bytes b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, offset);
    return b;
}

TEST(VersionNotPe, GivesNotOk) {
    // The offsets sit on the edges of the checks: 0x40 in a 64-byte file is exactly its end, 254
    // of 256 leaves two bytes for a four-byte signature, and 0xFFFFFFF0 wraps in 32-bit arithmetic
    // once a header size is added. The ELF literal is split because the E would otherwise be read
    // as another digit of the hex escape.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"MZ alone", Text("MZ")},
        {"text", Text("[Settings]\r\nPlayer=TripPlayer.exe\r\n")},
        {"ELF", Text("\x7F"
                     "ELF\x01\x01\x01")},
        {"DOS header only", MzWithNtAt(0x40, 64)},
        {"NT headers far beyond", MzWithNtAt(0xFFFFFFF0u, 256)},
        {"NT headers at the end", MzWithNtAt(254, 256)},
        {"no PE signature", MzWithNtAt(0x40, 512)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(ParseVersionStrings(bytes), VersionStrings{}) << name;
    }
}

// ---- Damaged headers and resource trees: none may crash, loop or read outside the file ----

struct DamageCase {
    const char* name;
    // Changes the image in place. The layout describes the image before the damage and is not
    // updated, even if the bytes are resized.
    std::function<void(Bytes&, const PeLayout&)> damage;
    VersionStrings expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

std::size_t OptionalHeader(const PeLayout& l) {
    // The PE signature takes 4 bytes and the file header 20.
    return l.ntHeaders + 24;
}

// Offsets in the resource tree are relative to its root.
std::uint32_t Relative(const PeLayout& l, std::size_t fileOffset) {
    // With the root at 0x600, file offset 0x648 becomes 0x48. The offset must not lie before the
    // resource section, or the subtraction wraps.
    return static_cast<std::uint32_t>(fileOffset - l.resourceSection);
}

// The high bit has two uses in an 8-byte directory entry: in the first word it says that the entry
// has a name instead of an id, in the second that the offset leads to another directory instead of
// a data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;

// The fixed numbers are field offsets. From the NT headers, 6 is the section count and 20 the
// optional header's size. In a PE32 optional header, 92 is the count of data directories and 96
// their start, 8 bytes each, so the resource directory, index 2, is at 96 + 16; a count of 2
// leaves it out. A section header has 40 bytes, so + 40 reaches the second one, the resource
// section, in which 16 is the raw size and 20 the raw data's file offset.
const DamageCase kDamages[] = {
    // Headers.
    {"OptionalHeaderMagicUnknown",
     [](Bytes& b, const PeLayout& l) { Put16(b, OptionalHeader(l), 0x107); },
     {}},
    {"OptionalHeaderTooSmall", [](Bytes& b, const PeLayout& l) { Put16(b, l.ntHeaders + 20, 64); }, {}},
    {"OptionalHeaderPastTheFile",
     [](Bytes& b, const PeLayout& l) { Put16(b, l.ntHeaders + 20, 0xFFFF); },
     {}},
    {"TwoDataDirectories", [](Bytes& b, const PeLayout& l) { Put32(b, OptionalHeader(l) + 92, 2); }, {}},
    {"NoResourceDirectory",
     [](Bytes& b, const PeLayout& l) { Put32(b, OptionalHeader(l) + 96 + 16, 0); },
     {}},
    {"ResourceRvaOutsideSections",
     [](Bytes& b, const PeLayout& l) { Put32(b, OptionalHeader(l) + 96 + 16, 0x7FFF0000); },
     {}},
    {"NoSections", [](Bytes& b, const PeLayout& l) { Put16(b, l.ntHeaders + 6, 0); }, {}},
    {"SectionTablePastTheFile", [](Bytes& b, const PeLayout& l) { Put16(b, l.ntHeaders + 6, 0xFFFF); }, {}},
    {"ResourceSectionRawDataPastTheFile",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.sectionTable + 40 + 20, 0xFFFFFE00u); },
     {}},
    {"ResourceSectionEndsInsideTheBlock",  // the file goes on, but the section's data does not
     [](Bytes& b, const PeLayout& l) {
         // Ends the section's data one UTF-16 unit before the block does. With the section at
         // 0x400 and a block of 0x200 bytes at 0x460, the size becomes 0x25E where 0x260 is
         // needed.
         Put32(b, l.sectionTable + 40 + 16,
               static_cast<std::uint32_t>(l.versionBlock + l.versionSize - l.resourceSection - 2));
     },
     {}},
    {"ResourceSectionRawSizeHuge",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.sectionTable + 40 + 16, 0xFFFFFFFFu); },
     Found("Auto Launcher", "2.1.0.7")},
    // The resource tree.
    {"HugeCountsInTypeDirectory",
     [](Bytes& b, const PeLayout& l) {
         // Offsets 12 and 14 of a directory count its named and its id entries. Together that is
         // 131070 entries of 8 bytes, about 1 MiB, which this image cannot hold, so the directory
         // is refused although its first entry is intact.
         Put16(b, l.resourceSection + 12, 0xFFFF);
         Put16(b, l.resourceSection + 14, 0xFFFF);
     },
     {}},
    {"HugeCountsBelowTypeDirectory",  // only the first name and language are read
     [](Bytes& b, const PeLayout& l) {
         // The language entry is now counted as a named one and is still taken: below the type
         // level it does not matter whether an entry has a name or an id.
         Put16(b, l.nameDirectory + 14, 0xFFFF);
         Put16(b, l.languageDirectory + 12, 0xFFFF);
     },
     Found("Auto Launcher", "2.1.0.7")},
    {"EmptyNameDirectory", [](Bytes& b, const PeLayout& l) { Put16(b, l.nameDirectory + 14, 0); }, {}},
    {"VersionIdWithHighBitsSet",  // the platform compares only the entry's 16-bit id
     [](Bytes& b, const PeLayout& l) { Put32(b, l.resourceSection + 16, 0x7FFF0000u | 16); },
     Found("Auto Launcher", "2.1.0.7")},
    {"VersionTypeIsNamed",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.resourceSection + 16, kSubdirectory | 16); },
     {}},
    {"VersionEntryCountedAsNamed",  // named types come first, and RT_VERSION has an id
     [](Bytes& b, const PeLayout& l) {
         // The single entry itself is unchanged; only the counts move it from the ids to the
         // names, so no id is left to compare.
         Put16(b, l.resourceSection + 12, 1);
         Put16(b, l.resourceSection + 14, 0);
     },
     {}},
    {"VersionTypeIsData", [](Bytes& b, const PeLayout& l) { Put32(b, l.resourceSection + 20, 72); }, {}},
    {"TypeEntryRefersToRoot",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.resourceSection + 20, kSubdirectory | 0); },
     {}},
    {"NameEntryRefersToRoot",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.nameDirectory + 20, kSubdirectory | 0); },
     {}},
    {"LanguageEntryRefersToItsOwnDirectory",
     [](Bytes& b, const PeLayout& l) {
         // At this level an entry has to lead to data. A reader that followed directories until it
         // met data would go round here forever.
         Put32(b, l.languageDirectory + 20, kSubdirectory | Relative(l, l.languageDirectory));
     },
     {}},
    {"TypeEntryPastTheFile",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.resourceSection + 20, kSubdirectory | 0x7FFFFFF0u); },
     {}},
    {"DataEntryPastTheFile",
     [](Bytes& b, const PeLayout& l) { Put32(b, l.languageDirectory + 20, 0x7FFFFFF0u); },
     {}},
    {"DataRvaPastTheImage", [](Bytes& b, const PeLayout& l) { Put32(b, l.dataEntry, 0xFFFFFFF0u); }, {}},
    {"DataRvaInTextSection", [](Bytes& b, const PeLayout& l) { Put32(b, l.dataEntry, 0x1000); }, {}},
    {"DataSizeHuge", [](Bytes& b, const PeLayout& l) { Put32(b, l.dataEntry + 4, 0xFFFFFFFFu); }, {}},
    {"DataSizePastTheSection",
     [](Bytes& b, const PeLayout& l) {
         // The block is whole and its own length is right, but the data entry claims 4096 bytes
         // more than the block has, which runs past the section's data.
         Put32(b, l.dataEntry + 4, static_cast<std::uint32_t>(l.versionSize + 0x1000));
     },
     {}},
    {"DataSizePastTheFileWithEnoughForABlock",  // only 64 KiB are read, but all must be there
     [](Bytes& b, const PeLayout& l) {
         // The added 64 KiB guarantee that a capped read would find all its bytes. The section
         // size is raised so that it is not what refuses the file. The claimed data size is the
         // whole file's length, and as the data does not start at offset 0, its end lies past the
         // file's.
         b.resize(b.size() + 0x10000);
         Put32(b, l.sectionTable + 40 + 16, 0xFFFFFFFFu);
         Put32(b, l.dataEntry + 4, static_cast<std::uint32_t>(b.size()));
     },
     {}},
    {"DataSizeShorterThanBlock", [](Bytes& b, const PeLayout& l) { Put32(b, l.dataEntry + 4, 16); }, {}},
    // The VS_VERSIONINFO blocks.
    {"RootLongerThanResource",
     [](Bytes& b, const PeLayout& l) {
         // Four bytes more than the data entry declares, so the root block would reach out of its
         // own resource.
         Put16(b, l.versionBlock, static_cast<std::uint16_t>(l.versionSize + 4));
     },
     {}},
    {"RootLengthZero", [](Bytes& b, const PeLayout& l) { Put16(b, l.versionBlock, 0); }, {}},
    {"RootKeyCutOff", [](Bytes& b, const PeLayout& l) { Put16(b, l.versionBlock, 20); }, {}},
    {"RootKeyOther", [](Bytes& b, const PeLayout& l) { b[l.versionBlock + 6] = 'W'; }, {}},
    {"RootValueLengthHuge", [](Bytes& b, const PeLayout& l) { Put16(b, l.versionBlock + 2, 0xFFFF); }, {}},
    {"VarFileInfoOverrunsRoot",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "VarFileInfo"), 0xFFFF); },
     {}},
    {"TranslationValueTooShort",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "Translation") + 2, 2); },
     {}},
    {"TranslationValueLengthHuge",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "Translation") + 2, 0xFFFF); },
     Found("Auto Launcher", "2.1.0.7")},
    {"StringFileInfoValueLengthHuge",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "StringFileInfo") + 2, 0xFFFF); },
     Found("", "")},
    {"TableLengthBelowHeader", [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "041204B0"), 4); },
     Found("", "")},
    {"ProductNameOverrunsTable",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName"), 0xFFFF); },
     Found("", "2.1.0.7")},
    {"ProductNameLengthZero", [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName"), 0); },
     Found("", "2.1.0.7")},
    {"ProductNameKeyCutOff",  // the block ends inside its key
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName"), 6 + 2 * 5); },
     Found("", "2.1.0.7")},
    {"ProductNameValueUnterminated",  // the value ends with its block
     [](Bytes& b, const PeLayout&) {
         // The last two bytes of the block are the value's terminating zero. Overwriting them with
         // X leaves the block's end as the only limit, so the X belongs to the text and nothing
         // after it does.
         const std::size_t at = BlockWithKey(b, "ProductName");
         Put16(b, at + Get16(b, at) - 2, 'X');
     },
     Found("Auto LauncherX", "2.1.0.7")},
    // VerQueryValue hands out a pointer to the text, which the program read up to its zero, so a
    // wrong wValueLength on a string does not cut or stretch it.
    {"ProductNameValueLengthZero",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName") + 2, 0); },
     Found("Auto Launcher", "2.1.0.7")},
    {"ProductNameValueLengthHuge",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName") + 2, 0xFFFF); },
     Found("Auto Launcher", "2.1.0.7")},
    {"ProductNameUnpairedSurrogate",
     [](Bytes& b, const PeLayout&) { Put16(b, BlockWithKey(b, "ProductName") + 6 + 24 + 2, 0xD800); },
     Found("\xEF\xBF\xBD"
           "uto Launcher",
           "2.1.0.7")},
};

// In the surrogate case the value starts 32 bytes into its block: 6 bytes of fields, 24 for the
// eleven letters of the key and its zero, and 2 of padding to a multiple of four. So the A of
// "Auto" becomes 0xD800, and as no low surrogate follows, it is read as U+FFFD, which is EF BF BD
// in UTF-8.
class VersionDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VersionDamage, IsBoundsChecked) {
    PeLayout layout;
    // A new image for each case, so the damages never add up.
    Bytes image = Build(Launcher(), &layout);
    GetParam().damage(image, layout);
    EXPECT_EQ(ParseVersionStrings(image), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Damage, VersionDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut short anywhere gives nothing until the whole version resource is there, then the full
// answer; reading the cut file from disk gives the same as parsing its bytes.
TEST(VersionTruncated, GivesNothingOrTheWholeAnswer) {
    const TempDir dir;
    PeLayout layout;
    const Bytes image = Build(Launcher(), &layout, PeMachine::MipsR4000);
    const VersionStrings full = ParseVersionStrings(image);
    // Checked before the loop, because comparing with an empty `full` would let a reader that
    // finds nothing pass at each size.
    ASSERT_EQ(full, Found("Auto Launcher", "2.1.0.7"));
    // The file offset just past the version block. From this size on the answer is complete even
    // though the section's declared data may still run past the end of the cut file, so what
    // counts is that the block's own bytes are there.
    const std::size_t needed = layout.versionBlock + layout.versionSize;
    // Stops one byte short of the whole image, which was parsed above.
    for (std::size_t size = 0; size < image.size(); ++size) {
        const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
        const VersionStrings expected = size >= needed ? full : VersionStrings{};
        ASSERT_EQ(ParseVersionStrings(cut), expected) << "cut at " << size;
        ASSERT_EQ(ReadVersionStrings(dir.Write("cut.exe", cut)), expected) << "cut at " << size;
    }
}

// ---- Files on disk ----

TEST(VersionFile, ReadsMultiMegabyteLauncher) {
    const TempDir dir;
    PeImage pe;
    pe.machine = PeMachine::Arm;
    pe.version = SimplePeVersion("Hook Launcher", "1.4.0.2");
    // 5243003 bytes, an odd size that is no multiple of any section alignment.
    pe.totalSize = 5 * 1024 * 1024 + 123;
    const auto path = dir.Write("HookLauncher.exe", BuildPe(pe));
    ASSERT_EQ(std::filesystem::file_size(path), pe.totalSize);
    EXPECT_EQ(ReadVersionStrings(path), Found("Hook Launcher", "1.4.0.2"));
}

TEST(VersionFile, RefusesFilesOverTheCap) {
    const TempDir dir;
    const auto path = dir.Write("big.exe", Build(Launcher()));
    // Sparse: the size is all that matters, and only the headers and resources are read.
    std::filesystem::resize_file(path, kMaxVersionFileSize);
    EXPECT_EQ(ReadVersionStrings(path), Found("Auto Launcher", "2.1.0.7"));
    std::filesystem::resize_file(path, kMaxVersionFileSize + 1);
    EXPECT_EQ(ReadVersionStrings(path), VersionStrings{});
}

TEST(VersionFile, WhatIsNoRegularFileGivesNotOk) {
    const TempDir dir;
    const auto fifo = dir.Path() / "fifo.exe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // reading it would block
    // Opening a fifo for reading normally waits for a writer, and there is none, so a reader that
    // did not look at the file type first would hang the test.
    EXPECT_EQ(ReadVersionStrings(fifo), VersionStrings{});
    EXPECT_EQ(ReadVersionStrings(dir.Path()), VersionStrings{});
    EXPECT_EQ(ReadVersionStrings(dir.Path() / "missing.exe"), VersionStrings{});
    EXPECT_EQ(ReadVersionStrings(""), VersionStrings{});
}

// ---- The PE writer ----

TEST(PeWriter, PadsToTheExactSizeAndSeedsTheFiller) {
    // Only the seed changes between the two builds: the files must differ in content, yet keep the
    // exact size and the same readable version.
    PeImage pe;
    pe.machine = PeMachine::X86;
    pe.version = SimplePeVersion("TripPlayer", "5.0.1.0");
    pe.totalSize = 3 * 1024 * 1024 + 7;
    pe.payloadSeed = 1;
    const Bytes first = BuildPe(pe);
    pe.payloadSeed = 2;
    const Bytes second = BuildPe(pe);
    ASSERT_EQ(first.size(), pe.totalSize);
    ASSERT_EQ(second.size(), pe.totalSize);
    EXPECT_NE(first, second);
    EXPECT_EQ(BuildPe(pe), second);  // the same pe always gives the same file
    EXPECT_EQ(ParseVersionStrings(first), Found("TripPlayer", "5.0.1.0"));
    EXPECT_EQ(ParseVersionStrings(second), Found("TripPlayer", "5.0.1.0"));
}

TEST(PeWriter, SizesBelowTheMinimumAreIgnored) {
    PeImage pe;
    // Too small to hold even the headers, so the writer falls back to the size the image needs
    // instead of cutting it.
    pe.totalSize = 10;
    EXPECT_GT(BuildPe(pe).size(), 10u);
}

TEST(PeWriter, NamesTablesAsTheResourceCompilerDoes) {
    EXPECT_EQ(PeTableName(kKorean), "041204B0");
    // Each half is padded to four digits, so 0x00EF gives "00EF"; without the zeros the name would
    // be shorter than eight digits and match no translation.
    EXPECT_EQ(PeTableName({0xABCD, 0x00EF}), "ABCD00EF");
}

}  // namespace
}  // namespace norvel
