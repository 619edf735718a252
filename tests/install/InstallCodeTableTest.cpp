// Every installation code is written down where a reader and a tester look for it: the README's table
// of codes, and the tables of failing steps (InstallerTest.cpp's EachFailingStepReportsItsCode and
// DeploymentStopsAtTheFirstFileItCannotWrite) that make each step fail and pin the code it shows. A
// new code in install/InstallCode.h fails here until both have it. Read from the sources as text,
// since none of these tables exists at run time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace norvel {
namespace {

std::string Source(const std::string& relative) {
    std::ifstream in(std::string(NORVEL_SOURCE_ROOT) + "/" + relative, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The text from the line that holds `from` up to the first line after it that holds `to`.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) {
        ADD_FAILURE() << "\"" << from << "\" is gone";
        return {};
    }
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The numbers that `pattern` captures, line by line; a capture may list several, comma-separated.
std::set<int> Captured(const std::string& text, const std::regex& pattern) {
    std::set<int> numbers;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, pattern)) {
            continue;
        }
        std::istringstream list(match[1].str());
        for (std::string number; std::getline(list, number, ',');) {
            numbers.insert(std::stoi(number));
        }
    }
    return numbers;
}

// The codes of the enum, without kNoInstallCode.
std::set<int> DeclaredCodes() {
    const std::string header = Between(Source("install/InstallCode.h"), "enum InstallCode", "};");
    std::set<int> codes = Captured(header, std::regex(R"(^\s*k\w+ = (\d+),)"));
    EXPECT_GE(codes.size(), 30u) << "install/InstallCode.h no longer reads as it did";
    return codes;
}

TEST(InstallCodes, EveryCodeHasItsRowInTheReadme) {
    const std::string table =
        Between(Source("README.md"), "### Installation error codes", "### What an installation does");
    std::set<int> documented = Captured(table, std::regex(R"(^\| (-?\d+(?:, -?\d+)*) \|)"));
    EXPECT_EQ(documented.erase(-1), 1u) << "the README has no row for -1 (no code)";
    EXPECT_EQ(documented, DeclaredCodes());
}

// Codes that the tables of failing steps do not pin, each with the reason. A code taken into them
// comes off this list.
const std::map<int, const char*> kNotAmongTheFailingSteps = {
    // Set by no step of the plan, and pinned where their condition is made.
    {21, "the flush fails: CrashPointTest (EveryFailedFlushLeavesAProgramWhereTheHeadUnitStartsOne)"},
    {22, "the card is full: CardSpaceTest and EdgeCasesTest (kCardFullCode)"},
    {23, "the read-back after the flush differs: InstallerTest (kVerifyFailedCode)"},
    {36, "another installation holds the card: EdgeCasesTest (kCardInUseCode), CardFaultsTest"},
    {37, "the card's filesystem check stops it before any step: CardCheckTest, UDisksWindowTest"},
    // The navigation program put under its saved name (a copy, or a rename where the card has no room
    // for one), which only an I/O error stops: CardFaultsTest fails that rename.
    {5, "the first time the navigation program is put under its saved name: CardFaultsTest"},
    {27, "the navigation program put under its saved name over an earlier saved copy: CardFaultsTest"},
};

TEST(InstallCodes, EveryStepCodeHasItsFailingStep) {
    const std::string tests = Source("tests/install/InstallerTest.cpp");
    // A case of the first ends with its code: `..., 9},`, or the code alone on the case's last line;
    // a step of the second is `{"file", code}`, where 0 is a step that does not stop the installation.
    std::set<int> pinned =
        Captured(Between(tests, "TEST_F(InstallTest, EachFailingStepReportsItsCode)", "for (const Failure"),
                 std::regex(R"((?:^|,)\s*(\d+)\},\s*$)"));
    pinned.merge(Captured(Between(tests, "TEST_F(InstallTest, DeploymentStopsAtTheFirstFileItCannotWrite)",
                                  "for (const Sequence"),
                          std::regex(R"(\{"[^"]+", ([1-9]\d*)\})")));
    for (const int code : DeclaredCodes()) {
        const auto exception = kNotAmongTheFailingSteps.find(code);
        if (exception == kNotAmongTheFailingSteps.end()) {
            EXPECT_TRUE(pinned.contains(code)) << "code " << code << " has no failing step";
        } else {
            EXPECT_FALSE(pinned.contains(code))
                << "code " << code << " has its case now: take it off kNotAmongTheFailingSteps";
        }
    }
    for (const int code : pinned) {
        EXPECT_TRUE(DeclaredCodes().contains(code))
            << "the failing steps pin code " << code << ", which is none";
    }
}

}  // namespace
}  // namespace norvel
