// The drive list as the selection controller keeps it: clicks, the item change that reads a card
// back, and refills after the mount table changed.
#include <gtest/gtest.h>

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
