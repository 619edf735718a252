// Reading an installation back from a card's Trip.ini when the user picks the card, including cards
// whose Trip.ini is not what it should be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "platform/Volumes.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// The chosen rows as catalogue ids, -1 where nothing is chosen.
struct Ids {
    int trip = -1;
    int vehicle = -1;
    int navigation = -1;
    int key = -1;
    bool operator==(const Ids&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup because it stands in the namespace
// of Ids. Without it a failed comparison would print the struct as raw bytes instead of the four
// ids.
std::ostream& operator<<(std::ostream& out, const Ids& ids) {
    return out << "{trip " << ids.trip << ", vehicle " << ids.vehicle << ", navigation " << ids.navigation
               << ", key " << ids.key << "}";
}

// Turns the rows held in the state into catalogue ids, so the expectations do not depend on the
// order of the catalogue. The key row has no -1 case: a kit is chosen from the start, at row 0,
// and the cases below expect it to stay that way even for unusable cards.
Ids Chosen(const SelectionController& c) {
    const SelectionState& s = c.State();
    Ids ids;
    ids.trip = s.tripRow >= 0 ? TripTypes()[s.tripRow].id : -1;
    ids.vehicle = s.vehicleRow >= 0 ? Vehicles()[s.vehicleRow].id : -1;
    ids.navigation = s.navRow >= 0 ? NavigationDevices()[s.navRow].id : -1;
    ids.key = KeyKits()[s.keyRow].id;
    return ids;
}

// A freshly started controller whose drive list holds the card, picked by the user.
struct PickedCard {
    // Sends the two events of a pick in order. The item change reads the card back and the click
    // highlights it, so the card's files must be in place before this constructor runs. Position 0
    // is the card because it is the only volume listed.
    explicit PickedCard(const fs::path& card) : controller(0) {
        controller.SetDrives({FolderVolume(card)});
        controller.OnDriveItemChanged(0);
        controller.OnDriveClicked(0);
    }
    SelectionController controller;
};

// Puts the keys under INSTINFO behind another section, so the reader has to find the right section
// instead of taking the first one. Each key needs its own line end, as in "INST_TRIP=1\r\n".
std::string Ini(const std::string& keys) {
    return "[CONFIG]\r\nCOM=1\r\n[INSTINFO]\r\n" + keys;
}

TEST(ReadBack, SelectsWhatTheCardRecords) {
    struct Case {
        const char* what;
        std::string ini;
        Ids expected;
        // Whether picking another drive may still read its card. It turns false once a vehicle,
        // device or offered kit number was taken from the card, and stays true when only a trip
        // type or nothing at all came of it.
        bool autoPreselect;
    };
    // A missing INST_TRIP counts as 1, whereas an explicit -1 selects no trip type. A value
    // without digits converts to 0, and 0 is a real device id, so INST_NAVI=x selects device 0.
    // The strings that hold NUL bytes are built with an explicit length, because construction from
    // a plain literal would stop at the first NUL.
    const Case cases[] = {
        {"row ids under the R keys win over the base ids",
         Ini("INST_TRIP=1\r\nINST_CAR=52\r\nINST_RCAR=72\r\nINST_NAVI=0\r\nINST_KEY=0\r\n"),
         {1, 72, 0, 0},
         0},
        {"base ids alone select the base model", Ini("INST_TRIP=1\r\nINST_CAR=52\r\n"), {1, 52, -1, 0}, 0},
        {"no INST_TRIP selects trip type 1 first", Ini("INST_CAR=72\r\nINST_NAVI=2\r\n"), {1, 72, 2, 0}, 0},
        {"the Tivoli brings its kit, INST_KEY overrides it",
         Ini("INST_TRIP=4\r\nINST_RCAR=75\r\nINST_KEY=6\r\n"),
         {4, 75, -1, 6},
         0},
        {"R keys of -1 leave the plain keys",
         Ini("INST_TRIP=4\r\nINST_CAR=72\r\nINST_RCAR=-1\r\nINST_NAVI=25\r\nINST_RNAVI=-1\r\n"),
         {4, 72, 25, 0},
         0},
        {"blanks, signs and trailing text as the decimal conversion reads them",
         Ini("INST_TRIP=  +4 (E5)\r\nINST_RCAR=72abc\r\nINST_NAVI=x\r\n"),
         {4, 72, 0, 0},
         0},
        {"unknown trip type keeps the lists; unknown ids select nothing",
         Ini("INST_TRIP=9\r\nINST_CAR=250\r\nINST_NAVI=60000\r\nINST_KEY=300\r\n"),
         {-1, -1, -1, 0},
         1},
        {"a vehicle the trip type does not offer is not selected",
         Ini("INST_TRIP=4\r\nINST_RCAR=94\r\n"),
         {4, -1, -1, 0},
         1},
        {"INST_TRIP -1 selects no trip type", Ini("INST_TRIP=-1\r\n"), {-1, -1, -1, 0}, 1},
        {"a kit beyond the trip type's list keeps an offered kit",
         Ini("INST_TRIP=4\r\nINST_KEY=20\r\n"),
         {4, -1, -1, 0},
         0},
        {"no INSTINFO section gives trip type 1 only", "[CONFIG]\nCOM=1\n", {1, -1, -1, 0}, 1},
        {"binary garbage gives the defaults",
         std::string("\x00\xff[\x01INST\x00=\n\xfe", 12),
         {1, -1, -1, 0},
         1},
        {"UTF-16 with its byte order mark",
         std::string("\xff\xfe", 2) +
             [] {
                 // Builds little-endian UTF-16 to match the FF FE mark: each character is followed
                 // by a zero byte, so "[" becomes 5B 00. This is only right for ASCII text, which
                 // the keys are.
                 std::string wide;
                 for (const char ch :
                      std::string("[INSTINFO]\r\nINST_TRIP=5\r\nINST_RCAR=94\r\nINST_RNAVI=8448\r\n")) {
                     wide += ch;
                     wide += '\0';
                 }
                 return wide;
             }(),
         {5, 94, 8448, 0},
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir card;
        WriteFile(card / "TRIP" / "Trip.ini", k.ini);
        PickedCard picked(card.path());
        // The name tells which file was found, not that it made sense: the garbage case reports it
        // as well.
        EXPECT_EQ(picked.controller.LastReadBackFile(), "TRIP/Trip.ini");
        EXPECT_EQ(Chosen(picked.controller), k.expected);
        EXPECT_EQ(picked.controller.State().autoPreselect, k.autoPreselect);
        // The kit is always one the list shows.
        const SelectionList& kits = picked.controller.Lists().keyKits;
        // Fatal on failure, because the next line uses the selection as an index.
        ASSERT_GE(kits.selected, 0);
        // A kit's item value is its catalogue id, so this compares what the list shows with the
        // key row that Chosen() read from the state.
        EXPECT_EQ(kits.items[kits.selected].presentation.itemValue, k.expected.key);
    }
}

TEST(ReadBack, TakesTheFirstPlaceThatExists) {
    const std::string trip1 = Ini("INST_TRIP=1\r\n");
    const std::string trip4 = Ini("INST_TRIP=4\r\n");
    struct Case {
        // Path below the card and content, one pair for each file to create.
        std::vector<std::pair<std::string, std::string>> files;
        const char* expectedFile;
        int expectedTrip;
    };
    // Where two files compete they record different trip types, so the id shows which one was
    // parsed as well as which one was named. With three files, APPS and User both record 4, and
    // only the name tells them apart.
    const Case cases[] = {
        {{{"TRIP/Trip.ini", trip1}, {"IBox/TRIP/Trip.ini", trip4}}, "IBox/TRIP/Trip.ini", 4},
        {{{"TRIP/Trip.ini", trip1}, {"RUX/Trip.ini", trip4}}, "RUX/Trip.ini", 4},
        {{{"TRIP/RUX/Trip.ini", trip4}, {"softmanNavi/Data/UserData/TRIP/Trip.ini", trip1}},
         "softmanNavi/Data/UserData/TRIP/Trip.ini",
         1},
        {{{"TRIP/RUX/Trip.ini", trip4}}, "TRIP/RUX/Trip.ini", 4},
        // The HMS trip folder is looked at after the eight older places.
        {{{"HMS/TRIP/Trip.ini", trip4}}, "HMS/TRIP/Trip.ini", 4},
        {{{"HMS/TRIP/Trip.ini", trip1}, {"TRIP/RUX/Trip.ini", trip4}}, "TRIP/RUX/Trip.ini", 4},
        {{{"HMS/TRIP/Trip.ini", trip4}, {"RUX/Trip.ini", trip1}}, "RUX/Trip.ini", 1},
        {{{"APPS/TRIP/Trip.ini", trip4}, {"SELVAN/Trip.ini", trip1}, {"User/TRIP/Trip.ini", trip4}},
         "User/TRIP/Trip.ini",
         4},
        // Exact names only: another spelling is another file.
        {{{"trip/trip.ini", trip4}}, nullptr, -1},
        {{}, nullptr, -1},
    };
    for (const Case& k : cases) {
        TempDir card;
        std::string names;
        for (const auto& [name, bytes] : k.files) {
            WriteFile(card / name, bytes);
            names += name + " ";
        }
        SCOPED_TRACE(names);
        PickedCard picked(card.path());
        // A null pointer stands for "no file" and must not reach the string comparison, so it has
        // its own branch.
        if (k.expectedFile) {
            EXPECT_EQ(picked.controller.LastReadBackFile(), k.expectedFile);
        } else {
            EXPECT_EQ(picked.controller.LastReadBackFile(), std::nullopt);
        }
        // Finding no file leaves the trip type at -1. This differs from a file without usable
        // keys, which gives trip type 1.
        EXPECT_EQ(Chosen(picked.controller).trip, k.expectedTrip);
    }
}

TEST(ReadBack, OnlyWhileNothingHasBeenChosen) {
    TempDir a;
    TempDir b;
    WriteFile(a / "TRIP" / "Trip.ini", Ini("INST_TRIP=1\r\nINST_CAR=52\r\n"));
    WriteFile(b / "TRIP" / "Trip.ini", Ini("INST_TRIP=4\r\nINST_RCAR=72\r\nINST_NAVI=25\r\n"));

    // A card that yields only a trip type leaves the read-back on for the next drive.
    TempDir tripOnly;
    WriteFile(tripOnly / "TRIP" / "Trip.ini", Ini("INST_TRIP=5\r\n"));
    SelectionController c(0);
    c.SetDrives({FolderVolume(tripOnly.path()), FolderVolume(a.path()), FolderVolume(b.path())});
    // The item change alone triggers the read; no click is needed.
    c.OnDriveItemChanged(0);
    EXPECT_EQ(Chosen(c), (Ids{5, -1, -1, 0}));
    EXPECT_TRUE(c.State().autoPreselect);

    // The second card replaces the trip type 5 taken from the first, and because it also yields
    // vehicle 52 it ends the read-back.
    c.OnDriveItemChanged(1);
    EXPECT_EQ(Chosen(c), (Ids{1, 52, -1, 0}));
    EXPECT_FALSE(c.State().autoPreselect);

    // The user's own choice, or a card already read, stops further read-backs.
    c.OnDriveItemChanged(2);
    // Card b records trip type 4, vehicle 72 and device 25, so a third read would change every one
    // of these ids. Only the drive row moves.
    EXPECT_EQ(Chosen(c), (Ids{1, 52, -1, 0}));
    EXPECT_EQ(c.Window().driveRow, 2);
    EXPECT_TRUE(c.Buttons().tripChosen);
    // No device was recorded on card a, so Install stays off although a trip type, a vehicle and a
    // drive are chosen.
    EXPECT_FALSE(c.Buttons().installEnabled);
}

// Cards whose Trip.ini is a trap: the read must neither leave the card, nor block, nor take all
// memory; what it cannot read counts as an empty file, so the defaults (trip type 1) apply.
TEST(ReadBack, HostileCardsGiveTheDefaultsAndNeverLeaveTheCard) {
    TempDir outside;
    // The files outside record trip type 4 while the defaults give 1, so following a link would
    // show in the result. The first file is the target of the file link, the second that of the
    // folder link.
    WriteFile(outside / "Trip.ini", Ini("INST_TRIP=4\r\nINST_RCAR=72\r\nINST_NAVI=25\r\n"));
    WriteFile(outside / "TRIP" / "Trip.ini", Ini("INST_TRIP=4\r\nINST_RCAR=72\r\n"));

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture; the folder outside is handed in
        // as an argument instead.
        void (*make)(const fs::path& card, const fs::path& outside);
        const char* expectedFile;
        Ids expected;
    };
    const Case cases[] = {
        {"Trip.ini a link to a file outside the card",
         [](const fs::path& card, const fs::path& out) {
             fs::create_directories(card / "TRIP");
             // The link is still found and named as the card's file, but its target is not read,
             // hence trip type 1.
             fs::create_symlink(out / "Trip.ini", card / "TRIP" / "Trip.ini");
         },
         "TRIP/Trip.ini",
         {1, -1, -1, 0}},
        {"the folder a link out of the card",
         [](const fs::path& card, const fs::path& out) {
             // Here the place itself does not count as found, so no file is named and no trip type
             // is selected.
             fs::create_directory_symlink(out / "TRIP", card / "TRIP");
         },
         nullptr,
         {-1, -1, -1, 0}},
        {"a FIFO",
         [](const fs::path& card, const fs::path&) {
             fs::create_directories(card / "TRIP");
             // Opening a FIFO for reading normally waits for a writer, and none ever comes here,
             // so a blocking open would hang the test.
             ASSERT_EQ(::mkfifo((card / "TRIP" / "Trip.ini").c_str(), 0644), 0);
         },
         "TRIP/Trip.ini",
         {1, -1, -1, 0}},
        {"a folder named Trip.ini",
         [](const fs::path& card, const fs::path&) { fs::create_directories(card / "TRIP" / "Trip.ini"); },
         "TRIP/Trip.ini",
         {1, -1, -1, 0}},
        {"an unreadable file",
         [](const fs::path& card, const fs::path&) {
             test::WriteFile(card / "TRIP" / "Trip.ini", Ini("INST_TRIP=4\r\n"));
             fs::permissions(card / "TRIP" / "Trip.ini", fs::perms::none);
         },
         "TRIP/Trip.ini",
         // root reads any file
         {::geteuid() == 0 ? 4 : 1, -1, -1, 0}},
        {"50 MB with its keys at the start",
         [](const fs::path& card, const fs::path&) {
             fs::create_directories(card / "TRIP");
             std::ofstream f(card / "TRIP" / "Trip.ini", std::ios::binary);
             f << Ini("INST_TRIP=4\r\nINST_RCAR=72\r\n");
             // 1 << 20 is 1,048,576 bytes, written 50 times. The filler holds no line break and no
             // key, so it cannot alter the keys in front of it.
             const std::string filler(1 << 20, ';');
             for (int i = 0; i < 50; ++i) {
                 f << filler;
             }
         },
         "TRIP/Trip.ini",
         {4, 72, -1, 0}},
        {"50 MB with its keys past the part that is read",
         [](const fs::path& card, const fs::path&) {
             fs::create_directories(card / "TRIP");
             std::ofstream f(card / "TRIP" / "Trip.ini", std::ios::binary);
             const std::string filler(1 << 20, 'x');
             for (int i = 0; i < 50; ++i) {
                 f << filler;
             }
             // The line break ends the single line of 52,428,800 filler bytes, so the section
             // heading starts a line of its own. The keys are well formed and are missed only
             // because they lie too far into the file.
             f << "\r\n" << Ini("INST_TRIP=4\r\nINST_RCAR=72\r\n");
         },
         "TRIP/Trip.ini",
         {1, -1, -1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempDir card;
        k.make(card.path(), outside.path());
        PickedCard picked(card.path());
        if (k.expectedFile) {
            EXPECT_EQ(picked.controller.LastReadBackFile(), k.expectedFile);
        } else {
            EXPECT_EQ(picked.controller.LastReadBackFile(), std::nullopt);
        }
        EXPECT_EQ(Chosen(picked.controller), k.expected);
    }
}

TEST(ReadBack, ACardPulledBeforeTheReadLeavesEverythingWorking) {
    // Held by pointer so that the folder can be deleted while the controller still lists it.
    auto card = std::make_unique<TempDir>();
    WriteFile(*card / "TRIP" / "Trip.ini", Ini("INST_TRIP=4\r\nINST_RCAR=72\r\n"));
    SelectionController c(0);
    c.SetDrives({FolderVolume(card->path())});
    card.reset();  // pulled while listed

    c.OnDriveItemChanged(0);
    c.OnDriveClicked(0);
    EXPECT_EQ(c.LastReadBackFile(), std::nullopt);
    // A vanished card counts as one without a file, not as one with an empty file: the trip type
    // stays -1 instead of becoming 1, and the read-back stays on for the next card.
    EXPECT_EQ(Chosen(c), (Ids{-1, -1, -1, 0}));
    EXPECT_TRUE(c.State().autoPreselect);

    // The refresh then drops it and Install cannot reach it.
    c.SetDrives({});
    EXPECT_EQ(c.Window().driveRow, -1);
    EXPECT_EQ(c.ChosenRoot(), std::nullopt);
}

}  // namespace
}  // namespace norvel
