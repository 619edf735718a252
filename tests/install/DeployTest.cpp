/*
 * Runs whole installations onto a test card and compares what lands there with the source files,
 * byte for byte. Most tests are tables: a row's ids become a selection state through Choose or
 * Rows, Install carries it out on the fixture's card, and the row then says which names and bytes
 * must be found. The rows of a test share that one card, so ResetCard has to come before each
 * row's installation, and PrepareCardFor, where a row needs it, between the two. Many checks
 * compare complete sets of names, so a surplus file fails them just as a missing one does.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/Platform.h"
#include "install/InstallPlanner.h"
#include "platform/IniFile.h"
#include "tests/install/StageRun.h"
#include "tests/install/TestCard.h"

namespace norvel::test {
namespace {

// Makes the folders of an installation of `state` alone on the card at `drive`, as its folders stage
// does; the trip folder, empty when that failed.
std::string MakeFolders(const SelectionState& state, const fs::path& app, const fs::path& drive) {
    // The folders stage gets its own CardRoot on the drive passed in, so it works apart from the
    // fixture's card and whatever already lies there.
    const CardRoot card(drive);
    // The choice is dereferenced unchecked, so the state must be one that ChoiceOf can resolve. As
    // no other stage is run, the drive afterwards shows the folders by themselves, which is what
    // the caller compares.
    return RunStage(*ChoiceOf(state), InstallStage::kFolders, app, drive, card).targetFolder;
}

// The result is relative to the card, in the form that OnCard, CardHas and CardBytes are given.
// Both parts are C strings, which is why callers holding a std::string pass its c_str().
std::string Folder(const char* tripFolder, const char* name) {
    return std::string(tripFolder) + "/" + name;
}

// Names in the trip folder that match `pattern`.
std::set<std::string> NamesIn(const fs::path& folder, const std::string& pattern) {
    std::set<std::string> names;
    const std::regex re(pattern);
    // Entries gives paths relative to the folder and goes into subfolders, so a file further down
    // appears as "extra/Trip.exe" and not by its bare name.
    for (const std::string& name : Entries(folder)) {
        // The pattern has to match the whole relative path, not a part of it, and case counts.
        // "Theme.*" therefore takes Theme.dat as well as Theme.dll, but would not take a Theme.dll
        // lying in a subfolder.
        if (std::regex_match(name, re)) {
            names.insert(name);
        }
    }
    return names;
}

// Reduces a table's map of destinations and sources to the destinations, so that it can be
// compared for equality with the set from NamesIn. That comparison is what reveals files the table
// does not mention; walking the map alone would find only the missing ones.
std::set<std::string> Keys(const std::map<std::string, std::string>& copies) {
    std::set<std::string> keys;
    for (const auto& [destination, source] : copies) {
        keys.insert(destination);
    }
    return keys;
}

// The one test that pins down the entire card for an ordinary selection: trip type 1, vehicle 2,
// navigation 0. It covers names as well as contents, since several files change their name on the
// way, such as RUXPlayer.exe, which becomes Trip.exe.
TEST_F(InstallTest, ExampleSelectionFillsTheTripFolderWithCopiesOfItsSources) {
    ASSERT_TRUE(Install(Choose(1, 2, 0))) << installErrorCode;

    // Source looks in the folder of a processor, DataFile directly in Data; the two must not be
    // mixed up when a file is added here.
    const std::map<std::string, fs::path> expected = {
        {"Trip.exe", Source("arm", "RUXPlayer.exe")},
        {"CP210xVCP.dll", Source("arm", "CP210xVCP.dll")},
        {"ftdi_ser.dll", Source("arm", "ftdi_ser.dll")},
        {"Theme.dll", Source("arm", "Theme-i40.dll")},
        {"Theme02.dll", Source("arm", "Theme-Integration-Blue.dll")},
        {"Theme01.dll", Source("arm", "Theme-Integration-Red.dll")},
        {"rux.bin", DataFile("rux03.bin")},
        {"touch.wav", DataFile("touch.wav")},
        {"TripRecovery.exe", DataFile("TripRecovery.exe")},
    };
    // Folders are entries too, so IBox and IBox/TRIP are listed. Trip.ini is expected by name
    // only, because it is filled with keys during the installation and so is no plain copy of a
    // source.
    std::set<std::string> entries = {"IBox", "IBox/TRIP", "IBox/TRIP/Trip.ini"};
    for (const auto& [name, source] : expected) {
        entries.insert("IBox/TRIP/" + name);
        EXPECT_TRUE(SameBytes(OnCard("IBox/TRIP/" + name), source));
    }
    // Equality over the whole card: a temporary file left behind or a file in the wrong folder
    // fails here even when all the copies above are right.
    EXPECT_EQ(Entries(card), entries);
}

TEST_F(InstallTest, EachPlatformInstallsIntoItsTripFolder) {
    // The folder is the trip folder itself, while madeFolders also names every parent that has to
    // be created. For navigation 2564 that makes four entries, from softmanNavi down to
    // softmanNavi/Data/UserData/TRIP. A null player goes together with a null destination and
    // skips the check of the deployed files.
    struct Case {
        std::int32_t navigation;
        const char* folder;
        std::set<std::string> madeFolders;
        const char* processor;
        const char* player;  // source in the processor folder; nullptr: nothing is deployed
        const char* destination;
    };
    // The number at the end of a row is the platform of its navigation device. The rows show that
    // folder and player name vary independently: 256 and 260 both use TRIP, yet the same source is
    // called Trip.exe for one and RUXPlayer.exe for the other.
    const Case cases[] = {
        {5, "RUX", {"RUX"}, "mips", "RUXPlayer.exe", "RUXPlayer.exe"},                  // platform 0
        {514, "RUX", {"RUX"}, "arm", "RUXPlayer.exe", "RUXPlayer.exe"},                 // 5
        {519, "RUX", {"RUX"}, "arm", "RUXPlayer-CNS.exe", "RUXPlayer.exe"},             // 10
        {265, "RUX", {"RUX"}, "arm", "RUXPlayer-FL.exe", "RUXPlayer.exe"},              // 14
        {13, "RUX", {"RUX"}, "arm", "RUXPlayer.exe", "RUXPlayer.exe"},                  // 16
        {524, "RUX", {"RUX"}, "arm", "RUXPlayer-CNS.exe", "Trip.exe"},                  // 19
        {0, "IBox/TRIP", {"IBox", "IBox/TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},    // 1
        {14, "IBox/TRIP", {"IBox", "IBox/TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},   // 13
        {256, "TRIP", {"TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},                    // 2
        {260, "TRIP", {"TRIP"}, "arm", "RUXPlayer.exe", "RUXPlayer.exe"},               // 7
        {772, "TRIP", {"TRIP"}, "arm", "RUXPlayer-SOC.exe", "Trip.exe"},                // 9
        {267, "TRIP", {"TRIP"}, "arm", nullptr, nullptr},                               // 15
        {1538, "TRIP", {"TRIP"}, "arm", "RUXPlayer-MobiDic-02.exe", "Trip.exe"},        // 21
        {257, "User/TRIP", {"User", "User/TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},  // 3
        {1280, "SELVAN", {"SELVAN"}, "arm", "RUXPlayer-MobiDic.exe", "Trip.exe"},       // 8
        {19, "APPS/TRIP", {"APPS", "APPS/TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},   // 11
        {2816, "HMS/TRIP", {"HMS", "HMS/TRIP"}, "arm", "RUXPlayer.exe", "Trip.exe"},    // 12
        {2564,
         "softmanNavi/Data/UserData/TRIP",
         {"softmanNavi", "softmanNavi/Data", "softmanNavi/Data/UserData", "softmanNavi/Data/UserData/TRIP"},
         "arm",
         "RUXPlayer-MNS-02.exe",
         "Trip.exe"},                                                                      // 17
        {2318, "TRIP/RUX", {"TRIP", "TRIP/RUX"}, "arm", "RUXPlayer-MNS.exe", "Trip.exe"},  // 20
        {532, "TRIP/RUX", {"TRIP", "TRIP/RUX"}, "arm", "RUXPlayer-CNS.exe", "Trip.exe"},   // 22
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();
        // Must follow ResetCard, which would otherwise clear away what is laid out here for the
        // device.
        PrepareCardFor(c.navigation);

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        // Navigation 267 has no player, and for it the installation has only to succeed here; what
        // its card then holds is checked in a test of its own further down.
        if (c.player != nullptr) {
            EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, c.destination)), Source(c.processor, c.player)));
            EXPECT_TRUE(CardHas(Folder(c.folder, "Trip.ini")));
        }

        // The card already holds what the preparation and the installation put there, so it cannot
        // show which folders the stage creates. A new folder named after the navigation id gives
        // each row an empty drive.
        const fs::path blank = root / ("blank card " + std::to_string(c.navigation));
        fs::create_directory(blank);
        // Appending an empty path adds a trailing separator, so the drive is passed in the form
        // "blank card 5/". The stage must still return the trip folder relative to the drive.
        EXPECT_EQ(MakeFolders(Choose(1, 2, c.navigation), app, blank / ""), c.folder);
        EXPECT_EQ(Entries(blank), c.madeFolders);
    }
    // A platform added to the layouts gets its case here.
    std::set<Platform> covered;
    for (const Case& c : cases) {
        const auto row = FindRowById(NavigationDevices(), c.navigation);
        // Stops the test when an id is not in the catalogue, since the row number is dereferenced
        // right after.
        ASSERT_TRUE(row);
        covered.insert(PlatformOf(NavigationDevices()[*row]));
    }
    // Works from the layouts back to the table, so a layout that no row reaches is reported by its
    // platform number instead of going untested unnoticed.
    for (const PlatformLayout& layout : PlatformLayouts()) {
        EXPECT_TRUE(covered.count(layout.platform))
            << "no case for platform " << static_cast<int>(layout.platform);
    }
}

// There is deliberately no reset between the two installations. The checks run after the second
// one, so they also prove that installing 256 into TRIP left the files of 514 in RUX alone.
TEST_F(InstallTest, TripFoldersOfDifferentPlatformsShareOneCard) {
    PrepareCardFor(514);
    ASSERT_TRUE(Install(Choose(1, 2, 514))) << installErrorCode;
    ASSERT_TRUE(Install(Choose(1, 2, 256))) << installErrorCode;

    // Each Trip.ini has to carry the id of its own device. If both installations wrote to the same
    // file, one of these two reads would return the other's number.
    EXPECT_EQ(GetPrivateProfileString("INSTINFO", "INST_RNAVI", "", OnCard("RUX/Trip.ini")), "514");
    EXPECT_EQ(GetPrivateProfileString("INSTINFO", "INST_RNAVI", "", OnCard("TRIP/Trip.ini")), "256");
    EXPECT_TRUE(SameBytes(OnCard("RUX/RUXPlayer.exe"), Source("arm", "RUXPlayer.exe")));
    EXPECT_TRUE(SameBytes(OnCard("TRIP/Trip.exe"), Source("arm", "RUXPlayer.exe")));
}

TEST_F(InstallTest, ExcLauncherIsPlacedForTheDevicesThatStartTheTripPlayerThroughIt) {
    // The destination is not the same for all devices. For 260 the launcher takes the name
    // Trip.exe and the player stays RUXPlayer.exe, as the platform table above shows; for 1538
    // Trip.exe is the player and the launcher becomes Trip_K5.exe. With a null source, the
    // destination is not read.
    struct Case {
        std::int32_t navigation;
        const char* folder;
        const char* source;  // nullptr: the device gets no ExcLauncher
        const char* destination;
        bool themeDat;
        bool appsExtra;
    };
    // clang-format off
    const Case cases[] = {
        {260, "TRIP", "ExcLauncher-FINE01.exe", "Trip.exe", false, false},
        {261, "TRIP", "ExcLauncher-FINE02.exe", "Trip.exe", true, false},
        {262, "RUX", "ExcLauncher-FINE04.exe", "ExcLauncher.exe", true, false},
        {263, "RUX", "ExcLauncher-FINE04.exe", "ExcLauncher.exe", true, false},
        {264, "RUX", "ExcLauncher-FINE04.exe", "ExcLauncher.exe", true, false},
        {265, "RUX", "ExcLauncher-FINE05.exe", "ExcLauncher.exe", false, false},
        {269, "RUX", "ExcLauncher-FINE05.exe", "ExcLauncher.exe", false, false},
        {515, "RUX", "ExcLauncher-CNS01.exe", "ExcLauncher.exe", false, false},
        {516, "RUX", "ExcLauncher-CNS01.exe", "ExcLauncher.exe", false, false},
        {519, "RUX", "ExcLauncher-CNS01.exe", "ExcLauncher.exe", false, false},
        {520, "RUX", "ExcLauncher-CNS01.exe", "ExcLauncher.exe", false, false},
        {529, "RUX", "ExcLauncher-CNS01.exe", "ExcLauncher.exe", false, false},
        {517, "RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {525, "RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {532, "TRIP/RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {534, "TRIP/RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {535, "TRIP/RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {536, "TRIP/RUX", "ExcLauncher-CNS02.exe", "ExcLauncher.exe", false, false},
        {768, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {769, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {770, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {771, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {775, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {776, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {777, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {780, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {781, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {3846, "RUX", "ExcLauncher-SOC01.exe", "ExcLauncher.exe", false, false},
        {779, "RUX", "ExcLauncher-SOC03.exe", "ExcLauncher.exe", false, false},
        {782, "RUX", "ExcLauncher-SOC03.exe", "ExcLauncher.exe", false, false},
        {3842, "RUX", "ExcLauncher-SOC03.exe", "ExcLauncher.exe", false, false},
        {802, "RUX", "ExcLauncher-SOC03.exe", "ExcLauncher.exe", false, true},
        {803, "RUX", "ExcLauncher-SOC03.exe", "ExcLauncher.exe", false, true},
        {1538, "TRIP", "ExcLauncher-MOBIDIC.exe", "Trip_K5.exe", false, false},
        {1792, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {1793, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {1794, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2048, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2049, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2050, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2051, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2052, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2053, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2054, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2055, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2304, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2305, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2308, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2312, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2314, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2315, "RUX", "ExcLauncher-HSD01.exe", "ExcLauncher.exe", false, false},
        {2560, "RUX", "ExcLauncher-SOFTMAN01.exe", "ExcLauncher.exe", false, false},
        {2561, "RUX", "ExcLauncher-SOFTMAN01.exe", "ExcLauncher.exe", false, false},
        // Neighbours of the devices above that start the trip player themselves.
        {5, "RUX", nullptr, nullptr, false, false},
        {13, "RUX", nullptr, nullptr, false, false},
        {266, "TRIP", nullptr, nullptr, false, false},
        {268, "TRIP", nullptr, nullptr, false, false},
        {514, "RUX", nullptr, nullptr, false, false},
        {521, "RUX", nullptr, nullptr, false, false},
        {522, "RUX", nullptr, nullptr, false, false},
        {523, "RUX", nullptr, nullptr, false, false},
        {524, "RUX", nullptr, nullptr, false, false},
        {526, "RUX", nullptr, nullptr, false, false},
        {530, "RUX", nullptr, nullptr, false, false},
        {533, "RUX", nullptr, nullptr, false, false},
        {772, "TRIP", nullptr, nullptr, false, false},
        {778, "TRIP", nullptr, nullptr, false, false},
        {1536, "SELVAN", nullptr, nullptr, false, false},
        {1537, "SELVAN", nullptr, nullptr, false, false},
        {1795, "TRIP", nullptr, nullptr, false, false},
        {2056, "TRIP", nullptr, nullptr, false, false},
        {2057, "TRIP", nullptr, nullptr, false, false},
        {2306, "TRIP", nullptr, nullptr, false, false},
        {2307, "TRIP", nullptr, nullptr, false, false},
        {2309, "TRIP", nullptr, nullptr, false, false},
        {2313, "TRIP", nullptr, nullptr, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();
        PrepareCardFor(c.navigation);

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        // Read once after the installation; both branches below work on this listing of the trip
        // folder.
        const std::set<std::string> names = Entries(OnCard(c.folder));
        if (c.source == nullptr) {
            // A name occurs in a set once at most, so a sum of zero means that none of the three
            // is there.
            EXPECT_EQ(names.count("ExcLauncher.exe") + names.count("Trip_K5.exe") + names.count("Theme.dat"),
                      0u);
            // The names alone would not reveal a launcher that was copied as Trip.exe, say. So
            // every entry of the trip folder is compared by its bytes with every ExcLauncher
            // variant in the arm folder.
            for (const std::string& name : names) {
                for (const std::string& exc : NamesIn(Source("arm", ""), "ExcLauncher-.*")) {
                    EXPECT_FALSE(SameBytes(OnCard(Folder(c.folder, name.c_str())), Source("arm", exc)))
                        << name << " is " << exc;
                }
            }
        } else {
            EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, c.destination)), Source("arm", c.source)));
            if (c.themeDat) {
                // Among the rows above, 261 to 264 expect Theme.dat. Their neighbours 260 and 265
                // also get a launcher but must not get this file, so it does not follow from
                // having a launcher.
                EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, "Theme.dat")), Source("arm", "Theme.dat")));
            } else {
                EXPECT_EQ(names.count("Theme.dat"), 0u);
            }
        }
        // Devices 802 and 803 get a second set of files outside the trip folder. There the
        // launcher is stored as Trip.exe, so the source compared is the row's launcher and not the
        // trip player, and both drivers lie beside it.
        if (c.appsExtra) {
            EXPECT_EQ(Entries(OnCard("apps")),
                      (std::set<std::string>{"extra", "extra/Trip.exe", "extra/CP210xVCP.dll",
                                             "extra/ftdi_ser.dll"}));
            EXPECT_TRUE(SameBytes(OnCard("apps/extra/Trip.exe"), Source("arm", c.source)));
            EXPECT_TRUE(SameBytes(OnCard("apps/extra/CP210xVCP.dll"), Source("arm", "CP210xVCP.dll")));
            EXPECT_TRUE(SameBytes(OnCard("apps/extra/ftdi_ser.dll"), Source("arm", "ftdi_ser.dll")));
        } else {
            EXPECT_FALSE(CardHas("apps"));
        }
    }
}

TEST_F(InstallTest, UsbDriversGoOnlyWithTripTypeOneOverUsb) {
    // The rows change one condition at a time against the first: the processor, the device, the
    // link and the trip type. Drivers are expected only where trip type 1 and USB meet, and then
    // from the folder of the device's processor.
    struct Case {
        const char* what;
        SelectionState state;
        const char* folder;
        const char* processor;  // nullptr: no driver is installed
    };
    const Case cases[] = {
        {"USB, trip type 1", Choose(1, 2, 0), "IBox/TRIP", "arm"},
        {"USB, trip type 1, MIPS head unit", Choose(1, 2, 3), "IBox/TRIP", "mips"},
        {"USB, trip type 1, hooked device", Choose(1, 2, 13), "RUX", "arm"},
        {"serial, trip type 1", Choose(1, 2, 256), "TRIP", nullptr},
        {"USB, trip type 4", Choose(4, 2, 0), "IBox/TRIP", nullptr},
        {"USB, trip type 5", Rows(5, 2, 0), "IBox/TRIP", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        // The state holds a row of the navigation list, whereas PrepareCardFor takes an id, so the
        // row is looked up first. Passing navRow directly would prepare the card for another
        // device.
        PrepareCardFor(NavigationDevices()[c.state.navRow].id);

        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        // The dots are escaped, so the pattern fits exactly two names. A size of 2 below therefore
        // means that both drivers are there, and an empty set that neither is.
        const std::set<std::string> drivers = NamesIn(OnCard(c.folder), "CP210xVCP\\.dll|ftdi_ser\\.dll");
        if (c.processor == nullptr) {
            EXPECT_TRUE(drivers.empty());
        } else {
            EXPECT_EQ(drivers.size(), 2u);
            EXPECT_TRUE(
                SameBytes(OnCard(Folder(c.folder, "CP210xVCP.dll")), Source(c.processor, "CP210xVCP.dll")));
            EXPECT_TRUE(
                SameBytes(OnCard(Folder(c.folder, "ftdi_ser.dll")), Source(c.processor, "ftdi_ser.dll")));
        }
        // Checked for the rows without drivers too: whatever the selection, the temporary folder
        // has to be empty at the end.
        EXPECT_TRUE(Entries(tmp).empty());
    }
}

// Old drivers are taken off the card, through the temporary folder, and nothing of them stays there
// once the installation has ended.
TEST_F(InstallTest, OldDriversAreTakenOffTheCardAndLeaveNothingBehind) {
    struct Case {
        std::int32_t navigation;
        std::vector<std::string> folders;
    };
    // The folders are where old drivers lie before the installation. 803 has them in its trip
    // folder and in apps/extra at once, two pairs with the same file names, so the removal of one
    // pair must not get in the way of the other.
    const Case cases[] = {{0, {"IBox/TRIP"}}, {802, {"apps/extra"}}, {803, {"RUX", "apps/extra"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("navigation " + std::to_string(c.navigation));
        ResetCard();
        // The folder is made anew for each row, so anything found in it at the end comes from that
        // row's installation and not from an earlier one.
        fs::remove_all(tmp);
        fs::create_directory(tmp);
        for (const std::string& folder : c.folders) {
            // The text names its folder and differs from the real driver, so the byte comparison
            // below fails if an old file is still in place.
            PutOnCard(folder + "/CP210xVCP.dll", "CP210x driver of " + folder);
            PutOnCard(folder + "/ftdi_ser.dll", "FTDI driver of " + folder);
        }

        ASSERT_TRUE(Install(Choose(1, 2, c.navigation))) << installErrorCode;

        for (const std::string& folder : c.folders) {
            EXPECT_TRUE(SameBytes(OnCard(folder + "/CP210xVCP.dll"), Source("arm", "CP210xVCP.dll")));
            EXPECT_TRUE(SameBytes(OnCard(folder + "/ftdi_ser.dll"), Source("arm", "ftdi_ser.dll")));
        }
        EXPECT_TRUE(Entries(tmp).empty());
    }
}

TEST_F(InstallTest, TripInfoHoldsZeroForItsDevicesUnlessTheVehicleIsTft) {
    // Whether the file appears depends on device and vehicle together. Device 2059 gets it with
    // vehicles 2 and 52 but not with 40, 42 or 94. The devices form a list and not a range: 2062
    // gets none although 2061 and 2063 do, and the same goes for 4866 between 4865 and 4867.
    struct Case {
        std::int32_t trip;
        std::int32_t vehicle;
        std::int32_t navigation;
        const char* folder;
        bool tripInfo;
    };
    const Case cases[] = {
        {1, 2, 1798, "TRIP", true},
        {1, 2, 1799, "TRIP", true},
        {1, 2, 2054, "RUX", true},
        {1, 2, 2057, "TRIP", true},
        {1, 2, 2059, "SELVAN", true},
        {1, 2, 2060, "SELVAN", true},
        {1, 2, 2061, "SELVAN", true},
        {1, 2, 2063, "SELVAN", true},
        {1, 2, 2064, "SELVAN", true},
        {1, 2, 2065, "SELVAN", true},
        {1, 2, 2066, "SELVAN", true},
        {1, 2, 2068, "SELVAN", true},
        {1, 2, 2316, "TRIP", true},
        {1, 2, 2317, "TRIP", true},
        {1, 2, 2321, "TRIP", true},
        {1, 2, 2322, "TRIP", true},
        {1, 2, 2323, "TRIP", true},
        {1, 2, 2324, "TRIP", true},
        {1, 2, 2325, "TRIP", true},
        {1, 2, 4099, "TRIP", true},
        {1, 2, 4100, "TRIP", true},
        {1, 2, 4864, "TRIP", true},
        {4, 2, 4865, "TRIP", true},
        {1, 2, 4867, "TRIP", true},
        {4, 2, 4868, "TRIP", true},
        {1, 2, 4869, "TRIP", true},
        {1, 2, 4870, "TRIP", true},
        {1, 2, 4871, "TRIP", true},
        {1, 2, 4872, "TRIP", true},
        {1, 2, 5888, "TRIP", true},
        {1, 2, 6144, "TRIP", true},
        {4, 52, 2059, "SELVAN", true},
        // TFT vehicles, and devices next to those above.
        {1, 40, 2059, "SELVAN", false},
        {1, 42, 2059, "SELVAN", false},
        {5, 94, 2059, "SELVAN", false},
        {1, 2, 2062, "SELVAN", false},
        {1, 2, 1797, "TRIP", false},
        {1, 2, 2056, "TRIP", false},
        {1, 2, 4866, "TRIP", false},
        {1, 2, 2318, "TRIP/RUX", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("trip " + std::to_string(c.trip) + " vehicle " + std::to_string(c.vehicle) +
                     " navigation " + std::to_string(c.navigation));
        ResetCard();
        PrepareCardFor(c.navigation);

        ASSERT_TRUE(Install(Choose(c.trip, c.vehicle, c.navigation))) << installErrorCode;

        if (c.tripInfo) {
            // The file is exactly one character long; a line break after the zero would fail the
            // comparison.
            EXPECT_EQ(CardBytes(Folder(c.folder, "TripInfo.cfg")), "0");
        } else {
            EXPECT_FALSE(CardHas(Folder(c.folder, "TripInfo.cfg")));
        }
    }
}

TEST_F(InstallTest, TripInfoThatCannotBeWrittenIsLeftAsItIs) {
    // Device 2057 is one of those that get TripInfo.cfg in the table above, so the installation
    // does come to this file. The old content "1" differs from the "0" it would receive, which
    // makes an overwrite visible.
    PutReadOnlyOnCard("TRIP/TripInfo.cfg", "1");

    // A TripInfo.cfg that cannot be written must not fail the installation: it still reports
    // success, and Trip.ini is on the card as usual.
    EXPECT_TRUE(Install(Choose(1, 2, 2057))) << installErrorCode;

    CheckGuardedFiles();
    EXPECT_TRUE(CardHas("TRIP/Trip.ini"));
}

TEST_F(InstallTest, ThemeLibrariesFollowTheVehicleAndTheScreenOfTheDevice) {
    // The map goes from the name on the card to the source in the arm folder. The names on the
    // card are the same for both screen sizes, so only the bytes tell the variants apart: with
    // vehicle 2, Theme.dll comes from Theme-i40.dll on device 0 and from Theme-i40-1024.dll on
    // device 266.
    struct Case {
        const char* what;
        SelectionState state;
        const char* folder;
        std::map<std::string, std::string> themes;  // destination, source
    };
    const Case cases[] = {
        {"own and integration themes",
         Choose(1, 2, 0),
         "IBox/TRIP",
         {{"Theme.dll", "Theme-i40.dll"},
          {"Theme02.dll", "Theme-Integration-Blue.dll"},
          {"Theme01.dll", "Theme-Integration-Red.dll"}}},
        {"1024 variants",
         Choose(1, 2, 266),
         "TRIP",
         {{"Theme.dll", "Theme-i40-1024.dll"},
          {"Theme02.dll", "Theme-Integration-Blue-1024.dll"},
          {"Theme01.dll", "Theme-Integration-Red-1024.dll"}}},
        {"integration only, class 0x2",
         Choose(1, 52, 0),
         "IBox/TRIP",
         {{"Theme02.dll", "Theme-Integration-Blue.dll"}, {"Theme01.dll", "Theme-Integration-Red.dll"}}},
        {"integration only, class 0x100",
         Choose(4, 90, 0),
         "IBox/TRIP",
         {{"Theme02.dll", "Theme-Integration-Blue.dll"}, {"Theme01.dll", "Theme-Integration-Red.dll"}}},
        {"integration only, class 0x100, 1024 variants",
         Choose(4, 84, 2319),
         "SELVAN",
         {{"Theme02.dll", "Theme-Integration-Blue-1024.dll"},
          {"Theme01.dll", "Theme-Integration-Red-1024.dll"}}},
        {"own theme only, class 0x20", Choose(1, 59, 0), "IBox/TRIP", {{"Theme.dll", "Theme-SM.dll"}}},
        {"own theme only, TFT", Choose(1, 40, 2059), "SELVAN", {{"Theme.dll", "Theme-TFT2-BLUE.dll"}}},
        {"own theme only, 1024 variant", Choose(1, 46, 266), "TRIP", {{"Theme.dll", "Theme-Spark-1024.dll"}}},
        {"own theme only, SsangYong", Choose(4, 75, 0), "IBox/TRIP", {{"Theme.dll", "Theme-SYT.dll"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();

        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        // The complete set is compared because a wrong extra theme is as much an error as a
        // missing one: vehicle 59 must get Theme.dll without Theme01.dll and Theme02.dll, and
        // vehicle 52 those two without Theme.dll.
        EXPECT_EQ(NamesIn(OnCard(c.folder), "Theme.*"), Keys(c.themes));
        for (const auto& [destination, source] : c.themes) {
            EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, destination.c_str())), Source("arm", source)));
        }
    }
}

TEST_F(InstallTest, VehicleDataFollowsTheTripTypeAndTheDataSet) {
    // In these rows the data set decides under trip type 1, and the trip type alone under the
    // others. Vehicle 56 gets rux.bin and rux.vme with type 1, but with type 4 the same pair of
    // files as vehicle 75. An empty map, as for data set 4, means that no such file may be on the
    // card.
    struct Case {
        const char* what;
        SelectionState state;
        const char* folder;
        std::map<std::string, std::string> files;  // destination, source in Data
    };
    const Case cases[] = {
        {"data set 0", Choose(1, 12, 0), "IBox/TRIP", {{"rux.bin", "rux01.bin"}}},
        {"data set 1", Choose(1, 4, 0), "IBox/TRIP", {{"rux.bin", "rux02.bin"}}},
        {"data set 2", Choose(1, 2, 0), "IBox/TRIP", {{"rux.bin", "rux03.bin"}}},
        {"data set 3", Choose(1, 16, 0), "IBox/TRIP", {{"rux.bin", "rux04.bin"}}},
        {"data set 4", Choose(1, 33, 0), "IBox/TRIP", {}},
        {"data set 5", Choose(1, 40, 2059), "SELVAN", {{"rux.bin", "rux_tft.bin"}}},
        {"data set 6", Choose(1, 46, 0), "IBox/TRIP", {{"rux.bin", "rux_gm2.bin"}}},
        {"data set 7", Choose(1, 59, 0), "IBox/TRIP", {{"rux.bin", "rux_sm.bin"}}},
        {"data set 8", Choose(1, 67, 0), "IBox/TRIP", {{"rux.bin", "rux_hkc.bin"}}},
        {"data set 9", Rows(1, 75, 0), "IBox/TRIP", {{"rux.bin", "rux01.bin"}}},
        {"vehicle 56", Choose(1, 56, 0), "IBox/TRIP", {{"rux.bin", "rux01.bin"}, {"rux.vme", "rux.vme"}}},
        {"vehicle 57", Choose(1, 57, 0), "IBox/TRIP", {{"rux.bin", "rux03.bin"}, {"rux.vme", "rux.vme"}}},
        {"vehicle 56, trip type 4",
         Choose(4, 56, 0),
         "IBox/TRIP",
         {{"rux1.bin", "rux_e5_1.bin"}, {"rux2.bin", "rux_e5_2.bin"}}},
        {"trip type 4",
         Choose(4, 75, 0),
         "IBox/TRIP",
         {{"rux1.bin", "rux_e5_1.bin"}, {"rux2.bin", "rux_e5_2.bin"}}},
        {"trip type 2",
         Choose(2, 2, 772),
         "TRIP",
         {{"rux1.bin", "rux_e5_1.bin"}, {"rux2.bin", "rux_e5_2.bin"}}},
        {"trip type 3",
         Choose(3, 2, 3328),
         "TRIP",
         {{"rux1.bin", "rux_e5_1.bin"}, {"rux2.bin", "rux_e5_2.bin"}}},
        {"trip type 5",
         Choose(5, 94, 789),
         "TRIP",
         {{"rux1.bin", "rux_e5t_1.bin"}, {"rux2.bin", "rux_e5t_2.bin"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();

        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        // The pattern is in lower case, so it covers rux.bin, rux1.bin and rux.vme but not
        // RUXPlayer.exe.
        EXPECT_EQ(NamesIn(OnCard(c.folder), "rux.*"), Keys(c.files));
        for (const auto& [destination, source] : c.files) {
            EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, destination.c_str())), DataFile(source)));
        }
    }
}

TEST_F(InstallTest, TripCerComesFromTheThemeResourceOfVehicleAndTripType) {
    // The vehicle is looked at before the trip type. Vehicle 59 has one source for type 1 and
    // another shared by types 4 and 5, while vehicle 2 has a separate one for each of the three.
    // The rows keep to devices 14 and 19, since not every device gets a trip.cer: the full listing
    // for device 0 at the top has none.
    struct Case {
        const char* what;
        SelectionState state;
        const char* folder;
        const char* source;
    };
    const Case cases[] = {
        {"Renault Samsung, trip type 1", Choose(1, 59, 19), "APPS/TRIP", "ThemeSM.bin"},
        {"Renault Samsung, trip type 4", Choose(4, 59, 14), "IBox/TRIP", "ThemeSM-E5.bin"},
        {"Renault Samsung, trip type 5", Rows(5, 59, 19), "APPS/TRIP", "ThemeSM-E5.bin"},
        {"Grandeur HG 2013", Choose(1, 67, 14), "IBox/TRIP", "ThemeHG-2013-E5.bin"},
        {"Grandeur HG 2015", Choose(4, 68, 19), "APPS/TRIP", "ThemeHG-E5.bin"},
        {"K7", Choose(1, 69, 14), "IBox/TRIP", "ThemeK7-E5.bin"},
        {"other vehicle, trip type 1", Choose(1, 2, 19), "APPS/TRIP", "Theme.bin"},
        {"Chevrolet, trip type 1", Choose(1, 46, 14), "IBox/TRIP", "Theme.bin"},
        {"other vehicle, trip type 4", Choose(4, 2, 14), "IBox/TRIP", "Theme-E5.bin"},
        {"other vehicle, trip type 5", Rows(5, 2, 19), "APPS/TRIP", "Theme-E5T.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();

        ASSERT_TRUE(Install(c.state)) << installErrorCode;

        EXPECT_TRUE(SameBytes(OnCard(Folder(c.folder, "trip.cer")), DataFile(c.source)));
    }
}

TEST_F(InstallTest, HmsDeviceKeepsACopyOfItsVersionFile) {
    // The version file belongs to the head unit, so the test has to put it on the card itself
    // before installing.
    PutOnCard("HMS/Data/Version.dat", "GI800M 1.0.3");

    ASSERT_TRUE(Install(Choose(1, 2, 2816))) << installErrorCode;

    EXPECT_EQ(CardBytes("HMS/Data/Version.dat"), "GI800M 1.0.3");
    EXPECT_EQ(CardBytes("HMS/Data/Version - 복사본.dat"), "GI800M 1.0.3");
    // The copy goes beside the original, which stays unchanged, and nothing else may appear in
    // that folder.
    EXPECT_EQ(Entries(OnCard("HMS/Data")), (std::set<std::string>{"Version.dat", "Version - 복사본.dat"}));
    // These two files are absent when the version file is missing, as the next test shows. Finding
    // them here proves that the installation carried on after making the copy.
    EXPECT_TRUE(CardHas("HMS/TRIP/TripRecovery.exe"));
    EXPECT_TRUE(CardHas("HMS/TRIP/Trip.ini"));
}

TEST_F(InstallTest, HmsDeviceWithoutVersionFileFailsAfterTheSound) {
    EXPECT_FALSE(Install(Choose(1, 2, 2816)));

    // The missing file is reported with a code of its own, 33, and the files placed up to that
    // point stay on the card. The listing ends with touch.wav and has no TripRecovery.exe or
    // Trip.ini, so it also fixes the order of the steps.
    EXPECT_EQ(installErrorCode, 33);
    EXPECT_EQ(Entries(OnCard("HMS")),
              (std::set<std::string>{"TRIP", "TRIP/Trip.exe", "TRIP/Theme.dll", "TRIP/Theme02.dll",
                                     "TRIP/Theme01.dll", "TRIP/rux.bin", "TRIP/touch.wav"}));
}

TEST_F(InstallTest, TripSelectorPicksTheTripProgramInRux) {
    // The configuration is put on the card only along with a selector, so configBefore is not read
    // while selectorBefore is null.
    struct Case {
        const char* what;
        const char* selectorBefore;  // nullptr: none on the card
        const char* configBefore;
    };
    const Case cases[] = {
        {"new card", nullptr, nullptr},
        {"selector of the head unit", "the head unit's own selector", "OLD\\Other.exe\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetCard();
        if (c.selectorBefore != nullptr) {
            PutOnCard("TRIP/TripSelector.exe", c.selectorBefore);
            PutOnCard("TRIP/TripSelector.cfg", c.configBefore);
        }

        ASSERT_TRUE(Install(Choose(1, 2, 2318))) << installErrorCode;

        // A selector already on the card is kept, and the one from Data is used only when there is
        // none. The configuration is rewritten in both cases.
        EXPECT_TRUE(HasBytes(OnCard("TRIP/TripSelector.exe"), c.selectorBefore != nullptr
                                                                  ? c.selectorBefore
                                                                  : ReadBytes(DataFile("TripSelector.exe"))));
        // The old configuration has 15 bytes and the new one 12, so a write that did not shorten
        // the file would leave three old bytes at the end and fail this comparison.
        EXPECT_EQ(CardBytes("TRIP/TripSelector.cfg"), "RUX\\Trip.exe");
        EXPECT_TRUE(CardHas("TRIP/RUX/Trip.ini"));
    }

    // Device 532 also installs into TRIP/RUX but gets no selector, so the folder is not what
    // decides. The reset is needed because the last row of the loop left its selector files in
    // TRIP.
    ResetCard();
    ASSERT_TRUE(Install(Choose(1, 2, 532))) << installErrorCode;
    EXPECT_EQ(NamesIn(OnCard("TRIP"), "TripSelector.*"), std::set<std::string>{});
}

TEST_F(InstallTest, FineRecoveryDeviceGetsNothingButTheLauncher) {
    // Both files are laid down in advance with content no installation would write, so any stage
    // that touched them would show in the byte comparisons at the end.
    PutOnCard("TRIP/Trip.ini", "[CONFIG]\r\nCOM=9\r\n");
    PutOnCard("TRIP/RUXPlayer.exe", "earlier trip player");

    ASSERT_TRUE(Install(Choose(1, 2, 267))) << installErrorCode;

    // Trip.exe is the sole addition to the card: no drivers, themes, vehicle data or sound,
    // although trip type and vehicle are the same as in the example selection.
    EXPECT_EQ(Entries(card),
              (std::set<std::string>{"TRIP", "TRIP/Trip.exe", "TRIP/Trip.ini", "TRIP/RUXPlayer.exe"}));
    EXPECT_TRUE(SameBytes(OnCard("TRIP/Trip.exe"), Source("arm", "HookLauncher-FINE02.exe")));
    EXPECT_EQ(CardBytes("TRIP/Trip.ini"), "[CONFIG]\r\nCOM=9\r\n");
    EXPECT_EQ(CardBytes("TRIP/RUXPlayer.exe"), "earlier trip player");
}

}  // namespace
}  // namespace norvel::test
