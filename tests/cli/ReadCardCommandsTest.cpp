// norvel-cli read-card after real installations, restore-code, and version on real files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunCli.h"
#include "tests/support/TestSupport.h"
#include "tools/pe/PeWriter.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::TempDir;

test::CliResult Cli(const std::vector<std::string>& args) {
    return test::RunCli(args);
}

// The numbers given to one installation. A key below 0 leaves the --key option out of the command
// line.
struct Selection {
    int trip;
    int vehicle;
    int navigation;
    int key;  // -1: let the window's lists choose
};

// Installs the small sample program folder's data onto the card. The ASSERT leaves only this
// function when the installation fails, so a caller goes on and has to notice the missing files
// itself.
void Install(const fs::path& card, const Selection& s) {
    std::vector<std::string> args{"install",
                                  "--card",
                                  card.string(),
                                  "--trip",
                                  std::to_string(s.trip),
                                  "--vehicle",
                                  std::to_string(s.vehicle),
                                  "--navigation",
                                  std::to_string(s.navigation),
                                  "--app-folder",
                                  test::SmallSampleAppFolder().string()};
    if (s.key >= 0) {
        args.insert(args.end(), {"--key", std::to_string(s.key)});
    }
    const auto result = Cli(args);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Expects exit status 0 even for a card without an installation, since read-card answers that with
// null fields and not with an error.
Json ReadCard(const fs::path& card) {
    const auto result = Cli({"read-card", "--card", card.string()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return Json::parse(result.out);
}

// The Trip.ini files on a card, card-relative.
std::vector<std::string> TripInis(const fs::path& card) {
    std::vector<std::string> found;
    // The whole tree is searched, because the folder that receives Trip.ini depends on the trip
    // type: IBox/TRIP for trip 1, TRIP for trip 5.
    for (const auto& [name, bytes] : test::FileTree(card)) {
        if (fs::path(name).filename() == "Trip.ini") {
            found.push_back(name);
        }
    }
    return found;
}

TEST(ReadCardCli, SelectsExactlyWhatWasInstalled) {
    struct Case {
        Selection installed;
        int key;  // the kit the card then records
    };
    // The second key is what read-card must report. With -1 no key is passed and the installation
    // picks one: vehicle 75 under trip 4 gets 19, while vehicle 2 under trip 1 gets 0.
    const Case cases[] = {
        {{1, 2, 0, -1}, 0},     // Norvel 1.0, USB device
        {{4, 72, 25, 19}, 19},  // a vehicle row whose base id differs (52)
        {{5, 94, 8448, 6}, 6},  // 4th generation TFT, serial device with its own id
        {{4, 75, 0, -1}, 19},   // the Tivoli's own kit
        {{1, 72, 2, 0}, 0},     // same vehicle under another trip type
    };
    for (const Case& k : cases) {
        const Selection& s = k.installed;
        SCOPED_TRACE("trip " + std::to_string(s.trip) + " vehicle " + std::to_string(s.vehicle) +
                     " navigation " + std::to_string(s.navigation));
        // A new card for every case; a Trip.ini left by the case before could otherwise be the one
        // that is read.
        TempDir card;
        Install(card.path(), s);
        const std::vector<std::string> inis = TripInis(card.path());
        // Exactly one file must be found, so that inis[0] below is certainly the one this
        // installation wrote.
        ASSERT_EQ(inis.size(), 1u);

        const Json read = ReadCard(card.path());
        // Comparing whole objects also fails on a surplus field, not just on a wrong value.
        EXPECT_EQ(read, (Json{{"file", inis[0]},
                              {"trip", s.trip},
                              {"vehicle", s.vehicle},
                              {"navigation", s.navigation},
                              {"key", k.key}}));
        // Keys in the documented order.
        const auto result = Cli({"read-card", "--card", card.path().string()});
        // The order is checked in the raw text because nlohmann::json sorts object keys when it
        // parses, so the comparison above cannot see it.
        EXPECT_LT(result.out.find("\"file\""), result.out.find("\"trip\""));
        EXPECT_LT(result.out.find("\"navigation\""), result.out.find("\"key\""));
    }
}

TEST(ReadCardCli, TheFirstPlaceWinsOnACardInstalledTwice) {
    TempDir card;
    Install(card.path(), {1, 2, 0, -1});     // writes IBox/TRIP/Trip.ini
    Install(card.path(), {5, 94, 8448, 6});  // writes TRIP/Trip.ini
    // Both installations have to be present, or the choice between them would not be tested.
    ASSERT_EQ(TripInis(card.path()).size(), 2u);
    const Json read = ReadCard(card.path());
    EXPECT_EQ(read["file"], "IBox/TRIP/Trip.ini");
    EXPECT_EQ(read["trip"], 1);
    EXPECT_EQ(read["vehicle"], 2);
}

TEST(ReadCardCli, CardsWithoutAnInstallation) {
    TempDir card;
    // An empty card gives null for everything except the key, which falls back to 0.
    EXPECT_EQ(ReadCard(card.path()), (Json{{"file", nullptr},
                                           {"trip", nullptr},
                                           {"vehicle", nullptr},
                                           {"navigation", nullptr},
                                           {"key", 0}}));

    // Wrong usage ends with 2: a card folder that does not exist, no --card at all, or an option
    // that read-card does not take.
    const auto missing = Cli({"read-card", "--card", (card.path() / "missing").string()});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos);
    EXPECT_EQ(Cli({"read-card"}).exitStatus, 2);
    EXPECT_EQ(Cli({"read-card", "--card", card.path().string(), "--trip", "1"}).exitStatus, 2);
}

TEST(RestoreCodeCli, SelectsOrRefusesAsTheDialog) {
    struct Case {
        std::vector<std::string> numbers;
        int exitCode;
        Json selected;        // when accepted
        std::string message;  // when refused
    };
    const Json null = nullptr;
    // The first number holds trip * 256 + vehicle: 1096 = 4 * 256 + 72 and 1374 = 5 * 256 + 94. A
    // trip part of 0 selects trip 1. 1118 = 4 * 256 + 94 finds the trip but no such vehicle under
    // it, and 1536 = 6 * 256 finds no trip, so those fields are null and the exit is still 0. In
    // the last row the "x" is reported before the 70000 that is out of range.
    const Case cases[] = {
        {{"0", "0", "0"}, 0, {{"trip", 1}, {"vehicle", 0}, {"navigation", 0}, {"key", 0}}, ""},
        {{"1096", "0", "0"}, 0, {{"trip", 4}, {"vehicle", 72}, {"navigation", 0}, {"key", 0}}, ""},
        {{"1374", "8448", "0"}, 0, {{"trip", 5}, {"vehicle", 94}, {"navigation", 8448}, {"key", 0}}, ""},
        {{"1118", "0", "0"}, 0, {{"trip", 4}, {"vehicle", null}, {"navigation", 0}, {"key", 0}}, ""},
        {{"1536", "0", "0"}, 0, {{"trip", null}, {"vehicle", 0}, {"navigation", 0}, {"key", 0}}, ""},
        {{"65536", "0", "0"}, 2, {}, "Please enter an integer between 0 and 65535.\n"},
        {{"0", "0", "65536"}, 2, {}, "Please enter an integer between 0 and 65535.\n"},
        {{"", "0", "0"}, 2, {}, "Please enter a positive integer.\n"},
        {{"0", "-1", "0"}, 2, {}, "Please enter a positive integer.\n"},
        {{"0", "x", "70000"}, 2, {}, "Please enter a positive integer.\n"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> args{"restore-code"};
        args.insert(args.end(), k.numbers.begin(), k.numbers.end());
        SCOPED_TRACE(k.numbers[0] + " " + k.numbers[1] + " " + k.numbers[2]);
        const auto result = Cli(args);
        EXPECT_EQ(result.exitStatus, k.exitCode) << result.err;
        if (k.exitCode == 0) {
            EXPECT_EQ(Json::parse(result.out), k.selected);
            // Each outcome uses one stream only: the selection goes to standard output, a refusal
            // to standard error, and the other stays empty.
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err, k.message);
            EXPECT_EQ(result.out, "");
        }
    }
    // Exactly three numbers are required; two or four are refused as wrong usage.
    EXPECT_EQ(Cli({"restore-code", "1", "2"}).exitStatus, 2);
    EXPECT_EQ(Cli({"restore-code", "1", "2", "3", "4"}).exitStatus, 2);
}

// A file that can be read is answered, with or without version information (exit 0); only one
// that cannot be read is a failure (exit 1).
TEST(VersionCli, ExitStatusTellsAnUnreadableFileFromOneWithoutVersion) {
    TempDir dir;
    PeImage launcher;
    launcher.version = SimplePeVersion("Auto Launcher", "2, 1, 0, 7", PeTranslation{0x0412, 0x04B0});
    ASSERT_TRUE(WritePe(dir / "Launcher.exe", launcher));
    ASSERT_TRUE(WritePe(dir / "Plain.exe", PeImage{}));
    test::WriteFile(dir / "notes.txt", "not a program\n");
    fs::create_directory(dir / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The command has to give its answer without waiting for one.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        const char* file;
        int exitStatus;
        Json answer;
    };
    // The same answer is expected for a file without version information and for one that cannot
    // be read, so only the exit status tells them apart.
    const Json none = {{"ok", false}, {"ProductName", ""}, {"FileVersion", ""}};
    const Case cases[] = {
        {"Launcher.exe", 0, {{"ok", true}, {"ProductName", "Auto Launcher"}, {"FileVersion", "2, 1, 0, 7"}}},
        {"Plain.exe", 0, none},  // a program without version information
        {"notes.txt", 0, none},  // readable, but no program at all
        {"missing", 1, none},
        {"folder", 1, none},
        {"fifo", 1, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = Cli({"version", (dir / c.file).string()});
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
        EXPECT_EQ(Json::parse(result.out), c.answer);
    }
}

}  // namespace
}  // namespace norvel
