// The drive list as the selection controller keeps it: clicks, the item change that reads a card
// back, and refills after the mount table changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/SelectionController.h"
#include "catalogue/Catalogue.h"
#include "platform/Volumes.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

Volume Drive(const std::string& root, const std::string& label) {
    Volume v;
    v.rootPath = root;
    v.label = label;
    v.typeText = "Removable Disk";
    v.displayName = VolumeDisplayName(label, 0);
    return v;
}

// A controller with trip type, vehicle and device chosen, so only the drive decides Install.
SelectionController ReadyController() {
    SelectionController c(0);
    EXPECT_EQ(ChooseByIds(c, IdChoice{4, 72, 25, std::nullopt}), std::nullopt);
    return c;
}

TEST(DriveChoice, ClicksChooseTheDriveAndNameItInTheLabel) {
    SelectionController c = ReadyController();
    c.SetDrives({Drive("/", "Local Disk"), Drive("/media/u/NAVI/", "NAVI"), Drive("/mnt/b/", "B")});
    EXPECT_EQ(c.TakeRefilledLists() & kDriveListRefilled, kDriveListRefilled);
    EXPECT_FALSE(c.Buttons().installEnabled);

    // Nothing chosen yet: empty space highlights nothing and chooses nothing.
    c.OnDriveClicked(-1);
    EXPECT_EQ(c.DriveSelected(), -1);
    EXPECT_EQ(c.Window().driveRow, -1);

    c.OnDriveItemChanged(1);
    c.OnDriveClicked(1);
    EXPECT_EQ(c.Window().driveRow, 1);
    EXPECT_EQ(c.DriveSelected(), 1);
    EXPECT_EQ(c.DriveLabel(), "NAVI");
    EXPECT_TRUE(c.Buttons().installEnabled);
    EXPECT_EQ(c.ChosenRoot(), "/media/u/NAVI/");

    // A click on empty space keeps the chosen drive highlighted.
    c.OnDriveClicked(-1);
    EXPECT_EQ(c.DriveSelected(), 1);
    EXPECT_EQ(c.Window().driveRow, 1);

    // A right click chooses without highlighting.
    c.OnDriveOtherClick(2);
    EXPECT_EQ(c.Window().driveRow, 2);
    EXPECT_EQ(c.DriveSelected(), 1);
    EXPECT_EQ(c.DriveLabel(), "B");

    // Items that are not in the list choose nothing.
    c.OnDriveItemChanged(7);
    c.OnDriveClicked(7);
    EXPECT_EQ(c.Window().driveRow, 2);
}

TEST(DriveChoice, RefillKeepsTheChosenVolumeOrClearsTheChoice) {
    struct Case {
        const char* what;
        std::vector<Volume> after;
        int driveRow;  // where the choice stands afterwards, -1 cleared
    };
    const Volume system = Drive("/", "Local Disk");
    const Volume navi = Drive("/media/u/NAVI/", "NAVI");
    const Volume other = Drive("/media/u/OTHER/", "OTHER");
    Volume sameFolderOtherCard = Drive("/media/u/NAVI/", "SPARE");
    const Case cases[] = {
        {"unchanged", {system, navi, other}, 1},
        {"a volume mounted before it", {system, other, navi}, 2},
        {"another card now at its position", {system, other}, -1},
        {"another card in the same folder", {system, sameFolderOtherCard, other}, -1},
        {"every volume gone", {}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SelectionController c = ReadyController();
        c.SetDrives({system, navi});
        c.OnDriveItemChanged(1);
        c.OnDriveClicked(1);
        ASSERT_TRUE(c.Buttons().installEnabled);

        c.SetDrives(k.after);
        EXPECT_EQ(c.Window().driveRow, k.driveRow);
        EXPECT_EQ(c.DriveSelected(), -1);  // a refill highlights nothing
        EXPECT_EQ(c.Buttons().installEnabled, k.driveRow != -1);
        if (k.driveRow == -1) {
            EXPECT_EQ(c.DriveLabel(), "");
            EXPECT_EQ(c.ChosenRoot(), std::nullopt);
        } else {
            EXPECT_EQ(c.DriveLabel(), "NAVI");
            EXPECT_EQ(c.ChosenRoot(), "/media/u/NAVI/");
            // The kept choice is still the one a click on empty space shows.
            c.OnDriveClicked(-1);
            EXPECT_EQ(c.DriveSelected(), k.driveRow);
        }
    }
}

// A card the disk service knows but nobody has mounted: it can be chosen (the window then opens it),
// but it has no folder yet, so nothing is read from it or installed onto it. Once mounted, the
// refreshed list keeps the choice on the same card and reads it back as a choice of it would.
TEST(DriveChoice, CardNotOpenedYetIsReadAndInstalledOntoOnlyOnceMounted) {
    test::TempDir card;
    test::WriteFile(card / "TRIP" / "Trip.ini",
                    "[INSTINFO]\r\nINST_TRIP=1\r\nINST_CAR=52\r\nINST_RCAR=72\r\n");
    // Relative paths must not reach the current folder: a Trip.ini there is no card's.
    test::TempDir cwd;
    test::WriteFile(cwd / "TRIP" / "Trip.ini", "[INSTINFO]\r\nINST_TRIP=4\r\n");
    struct InFolder {
        std::filesystem::path old = std::filesystem::current_path();
        explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
        InFolder(const InFolder&) = delete;
        InFolder& operator=(const InFolder&) = delete;
        ~InFolder() { std::filesystem::current_path(old); }
    } inCwd(cwd.path());

    Volume closed;
    closed.mounted = false;
    closed.device = "/dev/sdb1";
    closed.label = "NAVI";
    closed.fsType = "vfat";
    closed.removable = true;
    closed.displayName = "NAVI · 7.4 GB (열지 않음)";
    Volume opened = closed;
    opened.mounted = true;
    opened.rootPath = card.path().string() + "/";
    opened.displayName = "NAVI · 7.4 GB";
    const Volume system = Drive("/", "Local Disk");

    SelectionController fresh(0);
    fresh.SetDrives({system, closed});
    fresh.OnDriveItemChanged(1);
    fresh.OnDriveClicked(1);
    EXPECT_EQ(fresh.Window().driveRow, 1);
    EXPECT_TRUE(fresh.ChosenDriveNeedsOpening());
    EXPECT_EQ(fresh.ChosenRoot(), std::nullopt);
    EXPECT_EQ(fresh.LastReadBackFile(), std::nullopt);
    EXPECT_EQ(fresh.State().tripRow, -1);

    fresh.SetDrives({system, opened});
    EXPECT_EQ(fresh.Window().driveRow, 1);
    EXPECT_EQ(fresh.DriveSelected(), 1);  // the card the user just opened stays highlighted
    EXPECT_FALSE(fresh.ChosenDriveNeedsOpening());
    EXPECT_EQ(fresh.ChosenRoot(), opened.rootPath);
    EXPECT_EQ(fresh.DriveLabel(), "NAVI · 7.4 GB");
    EXPECT_EQ(fresh.LastReadBackFile(), "TRIP/Trip.ini");
    ASSERT_NE(fresh.State().vehicleRow, -1);
    EXPECT_EQ(Vehicles()[static_cast<std::size_t>(fresh.State().vehicleRow)].id, 72);

    // With everything else chosen, Install waits for the card to be opened.
    SelectionController ready = ReadyController();
    ready.SetDrives({system, closed});
    ready.OnDriveItemChanged(1);
    EXPECT_FALSE(ready.Buttons().installEnabled);
    ready.SetDrives({system, opened});
    EXPECT_TRUE(ready.Buttons().installEnabled);
    EXPECT_EQ(ready.ChosenRoot(), opened.rootPath);
}

TEST(DriveChoice, AskingForTheTripTypeOnlyWhenTheUserActs) {
    std::vector<std::string> messages;
    SelectionController c(0);
    c.SetMessageHandler([&](std::string_view m) { messages.emplace_back(m); });
    c.SetDrives({Drive("/a/", "A"), Drive("/b/", "B")});
    EXPECT_TRUE(messages.empty());

    // Picking a drive (an empty folder: nothing read back) before a trip type asks for one.
    test::TempDir empty;
    c.SetDrives({FolderVolume(empty.path()), Drive("/b/", "B")});
    c.OnDriveItemChanged(0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "트립 종류를 선택해 주세요.");
    EXPECT_EQ(c.Window().driveRow, 0);

    // The volume going away is no action of the user's: no question, the choice is cleared.
    c.SetDrives({Drive("/b/", "B")});
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(c.Window().driveRow, -1);

    // With a trip type chosen nothing is asked.
    c.OnTripTypeChanged(0);
    c.OnDriveItemChanged(0);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace norvel
