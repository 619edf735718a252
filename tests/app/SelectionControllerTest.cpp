/*
 * Feeds a SelectionController the list events a window would send and checks the chosen rows, list
 * selections, button states and refill flags that result. The handlers take positions in the
 * filled lists, while the state holds catalogue rows, so the fixture turns an id into a row and
 * the row into its present position. A trip type change refills the lists and a vehicle choice
 * empties the device choice, so the tests choose in the order trip type, vehicle, device. Heading
 * tests depend on one last position that the vehicle and device lists share. Some tests write the
 * state directly to reach a combination without the handlers.
 */
#include "app/SelectionController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "tests/support/ShippedCatalogue.h"

namespace norvel {
namespace {

// The item value of rows that are headings or spacers, 65535. A list may hold it many times, and
// it never counts as a model.
constexpr std::int32_t H = kHeadingId;

using test::kShippedKeyKits;
using test::kShippedNavigation;
using test::kShippedTripTypes;
using test::kShippedVehicles;
using test::NavigationRow;
using test::VehicleRow;

std::int64_t Later() {
    return test::AfterEveryRowIsOld();
}

// A vehicle heading, `above` rows above the model `id`.
int VehicleHeading(std::int32_t id, int above = 1) {
    return test::HeadingAbove(Vehicles(), id, above);
}

class SelectionControllerTest : public ::testing::Test {
  public:
    SelectionControllerTest() : controller(Later()) {}

    // Looks the row up in the list as it is filled now, so the result is out of date after the
    // next trip type change. If the row is not offered, the test is marked as failed but goes on
    // with a negative position.
    int VehiclePosition(int row) const {
        const int position = FindItemForRow(controller.Lists().vehicles, row);
        EXPECT_GE(position, 0) << "vehicle row " << row << " is not offered";
        return position;
    }
    int NavigationPosition(int row) const {
        const int position = FindItemForRow(controller.Lists().navigation, row);
        EXPECT_GE(position, 0) << "navigation row " << row << " is not offered";
        return position;
    }
    void ChooseVehicleRow(int row) { controller.OnVehicleChanged(VehiclePosition(row)); }
    void ChooseNavigationRow(int row) { controller.OnNavigationChanged(NavigationPosition(row)); }
    void ChooseVehicle(std::int32_t id) { ChooseVehicleRow(VehicleRow(id)); }
    void ChooseNavigation(std::int32_t id) { ChooseNavigationRow(NavigationRow(id)); }

    // Recomputes before reading, because tests that write rows through state() or window() bypass
    // the handlers that would otherwise update the buttons.
    ButtonStates Buttons() {
        controller.UpdateButtons();
        return controller.Buttons();
    }

    // These accessors return references, so assigning through them changes the controller itself.
    SelectionState& state() { return controller.State(); }
    WindowState& window() { return controller.Window(); }
    SelectionLists& lists() { return controller.Lists(); }

    SelectionController controller;
};

TEST_F(SelectionControllerTest, StartsWithTheListsOfTheFirstTripTypeAndNothingChosen) {
    EXPECT_EQ(state().tripRow, -1);
    EXPECT_EQ(state().vehicleRow, -1);
    EXPECT_EQ(state().navRow, -1);
    EXPECT_EQ(state().keyRow, 0);
    EXPECT_TRUE(state().autoPreselect);
    EXPECT_EQ(window().lastComboIndex, -1);
    EXPECT_EQ(lists().tripTypes.items.size(), static_cast<std::size_t>(kShippedTripTypes));
    EXPECT_EQ(lists().tripTypes.selected, -1);
    // The lists are filled as for trip row 0 although no trip type is chosen yet, so vehicles can
    // be looked up before the user picks one.
    EXPECT_EQ(lists().vehicles.items.size(), static_cast<std::size_t>(kShippedVehicles.offered[0]));
    EXPECT_EQ(lists().navigation.items.size(), static_cast<std::size_t>(kShippedNavigation.offered[0]));
    EXPECT_EQ(lists().keyKits.items.size(), static_cast<std::size_t>(kShippedKeyKits.offered[0]));
    EXPECT_EQ(lists().keyKits.selected, 0);
    EXPECT_FALSE(Buttons().tripChosen);
    EXPECT_FALSE(Buttons().installEnabled);
}

TEST_F(SelectionControllerTest, ChangingTheTripTypeRefillsAndClearsTheChoice) {
    controller.OnTripTypeChanged(1);
    EXPECT_EQ(state().tripRow, 1);
    EXPECT_EQ(lists().vehicles.items.size(), static_cast<std::size_t>(kShippedVehicles.offered[1]));
    EXPECT_EQ(lists().navigation.items.size(), static_cast<std::size_t>(kShippedNavigation.offered[1]));
    EXPECT_EQ(lists().keyKits.items.size(), static_cast<std::size_t>(kShippedKeyKits.offered[1]));
    EXPECT_TRUE(state().autoPreselect);

    // The vehicle has to come first: choosing it clears the device, so the other order would leave
    // Install off.
    ChooseVehicle(40);
    ChooseNavigation(524);
    controller.OnKeyKitChanged(18);
    // Set directly, because only the drive row matters to the buttons here and no drive list is
    // filled.
    window().driveRow = 0;
    ASSERT_EQ(state().keyRow, 18);
    ASSERT_TRUE(Buttons().installEnabled);

    // Vehicle 40, its device and kit 18 must all go, since their rows belong to the earlier
    // choice. The kit falls back to row 0 and not to -1, as a kit is always chosen.
    controller.OnTripTypeChanged(0);
    EXPECT_EQ(state().tripRow, 0);
    EXPECT_EQ(state().vehicleRow, -1);
    EXPECT_EQ(state().navRow, -1);
    EXPECT_EQ(lists().vehicles.selected, -1);
    EXPECT_EQ(lists().navigation.selected, -1);
    EXPECT_EQ(lists().keyKits.selected, 0);
    EXPECT_EQ(state().keyRow, 0);
    const ButtonStates buttons = Buttons();
    EXPECT_TRUE(buttons.tripChosen);
    EXPECT_FALSE(buttons.manualEnabled);
    EXPECT_FALSE(buttons.installEnabled);
}

TEST_F(SelectionControllerTest, PickingTheFirstRowSelectsTheFirstModelWhateverTheDirection) {
    struct Case {
        int tripRow;
        int lastComboIndex;
        int expectedRow;
    };
    // The first models: 현대 i40 (1CD), and 기아 카니발 2017 for the fourth generation.
    const int i40 = VehicleRow(2);
    const int carnival = VehicleRow(94);
    // Position 0 is a heading. With a last position of 40 the skip first goes upwards, meets the
    // top at once and turns down to the first model; with -1 it goes downwards from the start. A
    // last position such as 500, beyond the end of the list, leads to the same model.
    const Case cases[] = {
        {0, -1, i40}, {0, 0, i40},  {0, 2, i40},       {0, 40, i40},     {0, 500, i40},
        {1, -1, i40}, {1, 60, i40}, {2, -1, carnival}, {2, 0, carnival}, {2, 4, carnival},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("trip row " + std::to_string(c.tripRow) + ", last position " +
                     std::to_string(c.lastComboIndex));
        controller.OnTripTypeChanged(c.tripRow);
        // Written after the refill, so this value is the one the skip is judged against.
        window().lastComboIndex = c.lastComboIndex;
        controller.OnVehicleChanged(0);
        EXPECT_EQ(state().vehicleRow, c.expectedRow);
        EXPECT_EQ(lists().vehicles.selected, VehiclePosition(c.expectedRow));
        // The position reached, not the heading that was clicked, is what the next skip is
        // compared with.
        EXPECT_EQ(window().lastComboIndex, lists().vehicles.selected);
    }
}

TEST_F(SelectionControllerTest, HeadingBetweenSectionsMovesTowardsThePreviousChoice) {
    struct Case {
        int previousRow;
        int headingRow;
        int expectedRow;
    };
    // The same heading leads to different models. Three rows above id 0 is above the previous
    // choice when coming from id 0, so the skip continues up over the spacer to id 68; coming from
    // id 2 it is below, so the skip goes down to id 0.
    const Case cases[] = {
        // From 기아 올 뉴 모닝 up to 현대 그랜저 HG 2015 (CAN).
        {VehicleRow(0), VehicleHeading(0, 3), VehicleRow(68)},
        // The blank spacer above the 기아 section.
        {VehicleRow(0), VehicleHeading(0, 4), VehicleRow(68)},
        // The 기아 title, from 기아 올 뉴 쏘울.
        {VehicleRow(36), VehicleHeading(0, 2), VehicleRow(68)},
        // From 현대 i40 (1CD) down to 기아 올 뉴 모닝.
        {VehicleRow(2), VehicleHeading(0, 3), VehicleRow(0)},
        // The spacer, from above.
        {VehicleRow(2), VehicleHeading(0, 4), VehicleRow(0)},
        // Up from the 쌍용 section into the 르노삼성 section.
        {VehicleRow(85), VehicleHeading(75, 4), VehicleRow(60)},
        // Down into the 쌍용 section, from 쉐보레 말리부.
        {VehicleRow(33), VehicleHeading(75, 3), VehicleRow(75)},
    };
    controller.OnTripTypeChanged(0);
    for (const Case& c : cases) {
        SCOPED_TRACE("from vehicle row " + std::to_string(c.previousRow) + " to heading row " +
                     std::to_string(c.headingRow));
        // Chosen through the handler so that it leaves its position behind as the last position,
        // which decides the direction of the next skip.
        ChooseVehicleRow(c.previousRow);
        ASSERT_EQ(state().vehicleRow, c.previousRow);
        ChooseVehicleRow(c.headingRow);
        EXPECT_EQ(state().vehicleRow, c.expectedRow);
        EXPECT_EQ(lists().vehicles.selected, VehiclePosition(c.expectedRow));
        EXPECT_EQ(window().lastComboIndex, VehiclePosition(c.expectedRow));
    }
}

TEST_F(SelectionControllerTest, NavigationHeadingIsJudgedAgainstTheLastVehiclePosition) {
    controller.OnTripTypeChanged(0);
    // A blank row stands between 아이나비 M100 (USB) (id 27) and the 파인 section (first model id 256).
    const int blank = test::HeadingAbove(NavigationDevices(), 256, 4);
    ChooseVehicle(0);
    // The blank row must lie above the vehicle's position for this half to mean anything. The two
    // positions belong to different lists, yet they are compared, because there is only one last
    // position: the skip therefore goes upwards, to id 27.
    ASSERT_LT(NavigationPosition(blank), VehiclePosition(VehicleRow(0)));
    ChooseNavigationRow(blank);
    EXPECT_EQ(state().navRow, NavigationRow(27));

    // Choosing a vehicle again overwrites the last position left by the device. Id 2 stands near
    // the top of its list, so the same blank row now lies below it and the skip goes downwards, to
    // id 256.
    ChooseVehicle(2);
    ASSERT_GT(NavigationPosition(blank), VehiclePosition(VehicleRow(2)));
    ChooseNavigationRow(blank);
    EXPECT_EQ(state().navRow, NavigationRow(256));
    EXPECT_EQ(window().lastComboIndex, NavigationPosition(NavigationRow(256)));
}

TEST_F(SelectionControllerTest, SkipHeadingTurnsAtTheTopAndWrapsAtTheBottom) {
    struct Case {
        std::vector<std::int32_t> values;
        int selected;
        int lastComboIndex;
        std::int32_t expectedValue;
        int expectedSelected;
    };
    // In {H, H, 5, H} with 1 selected and last position 3, 1 lies above 3, so the skip goes up to
    // 0, finds a heading, turns at the top and comes down to 5 at position 2. In {H, 7, H, H} with
    // 3 selected and last position 0 it goes down, passes the end, starts again at the top and
    // stops at position 1.
    const Case cases[] = {
        {{3, H}, 0, 5, 3, 0},        // a model stays where it is
        {{H, 7, H, H}, 3, 0, 7, 1},  // downwards past the last row to the top
        {{H, 9, H}, 2, 1, 9, 1},     // the last row, below the previous choice
        {{H, H, 5, H}, 1, 3, 5, 2},  // upwards into the top, then down
        {{8, H, H, 6}, 2, 3, 8, 0},  // upwards to the nearest model above
        {{8, H, H, 6}, 1, 0, 6, 3},  // downwards to the nearest model below
        {{8, H, 6}, 1, 1, 8, 0},     // exactly where the last skip ended counts as above: upwards
        {{H, H, 4}, 0, -1, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("selected " + std::to_string(c.selected) + ", last position " +
                     std::to_string(c.lastComboIndex));
        SelectionList list;
        for (const std::int32_t value : c.values) {
            ListItem item;
            item.presentation.itemValue = value;
            list.items.push_back(item);
        }
        list.selected = c.selected;
        window().lastComboIndex = c.lastComboIndex;
        EXPECT_EQ(controller.SkipHeading(list), c.expectedValue);
        EXPECT_EQ(list.selected, c.expectedSelected);
        // The last position follows the selection even when nothing was skipped: the first case
        // changes it from 5 to 0.
        EXPECT_EQ(window().lastComboIndex, c.expectedSelected);
    }
}

// With no model to stop at, the search has to give up by itself. Only that it ends and leaves a
// valid position is checked, not which heading it stops on. Size 1 starts at the last position,
// which goes upwards, and size 3 starts below it, which goes downwards.
TEST_F(SelectionControllerTest, SkipHeadingEndsOnAListOfHeadingsOnly) {
    for (const std::size_t size : {1u, 3u}) {
        SelectionList list;
        list.items.resize(size);
        for (ListItem& item : list.items) {
            item.presentation.itemValue = H;
        }
        list.selected = static_cast<int>(size) - 1;
        window().lastComboIndex = 0;
        controller.SkipHeading(list);
        EXPECT_GE(list.selected, 0);
        EXPECT_LT(list.selected, static_cast<int>(size));
    }
}

TEST_F(SelectionControllerTest, SkipHeadingWithoutSelectionMovesNothing) {
    SelectionList list;
    for (const std::int32_t value : {H, 4}) {
        ListItem item;
        item.presentation.itemValue = value;
        list.items.push_back(item);
    }
    window().lastComboIndex = 7;
    // Without a selection the result is 0, although the list offers 4. Since 0 is also the id of a
    // real model, the selection of -1 is what tells the two apart.
    EXPECT_EQ(controller.SkipHeading(list), 0);
    EXPECT_EQ(list.selected, -1);
    // The position reached, none, becomes the last position.
    EXPECT_EQ(window().lastComboIndex, -1);
}

TEST_F(SelectionControllerTest, TivoliSelectsItsOwnKeyKit) {
    // The kit with id 19 stands at row 1, and the vehicle brings it under each of these trip
    // types.
    for (const int tripRow : {0, 3, 4}) {
        SCOPED_TRACE("trip row " + std::to_string(tripRow));
        controller.OnTripTypeChanged(tripRow);
        ChooseVehicle(75);  // 쌍용 티볼리
        EXPECT_EQ(state().keyRow, 1);
        EXPECT_EQ(lists().keyKits.selected, 1);
        EXPECT_EQ(KeyKits()[state().keyRow].id, 19);
        EXPECT_EQ(lists().keyKits.items[1].text, "재영-신표준형2 (No CD 오디오용. 티볼리)");
    }

    // 쌍용 뉴 코란도C has base id 75 but id 82: no kit of its own.
    controller.OnTripTypeChanged(0);
    // The kit is looked up by the vehicle's own id, not by its base id; matching on 75 as base id
    // would wrongly move the kit here.
    ChooseVehicle(82);
    EXPECT_EQ(state().keyRow, 0);
    EXPECT_EQ(lists().keyKits.selected, 0);

    // A vehicle without a kit of its own leaves the user's kit alone instead of setting it back to
    // row 0.
    controller.OnKeyKitChanged(5);
    ChooseVehicle(82);
    EXPECT_EQ(state().keyRow, 5);
    EXPECT_EQ(lists().keyKits.selected, 5);
}

TEST_F(SelectionControllerTest, ChoicesClearAutomaticPreselection) {
    struct Case {
        const char* handler;
        // Takes the fixture as an argument, because a lambda that converts to a function pointer
        // cannot capture it.
        void (*choose)(SelectionControllerTest&);
    };
    const Case cases[] = {
        {"vehicle", [](SelectionControllerTest& t) { t.ChooseVehicle(2); }},
        {"navigation", [](SelectionControllerTest& t) { t.ChooseNavigation(0); }},
        {"key kit", [](SelectionControllerTest& t) { t.controller.OnKeyKitChanged(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // Set again for each case, as the choice made by the previous one cleared it.
        state().autoPreselect = true;
        // Fills the lists that the choices look their positions up in. It must not clear the flag
        // itself, or a trip type alone would stop the read-back.
        controller.OnTripTypeChanged(0);
        EXPECT_TRUE(state().autoPreselect);
        c.choose(*this);
        EXPECT_FALSE(state().autoPreselect);
    }
}

TEST_F(SelectionControllerTest, NavigationChoiceCopiesProcessorAndLink) {
    controller.OnTripTypeChanged(0);
    ChooseVehicle(2);
    ChooseNavigation(5);  // 아이나비 ES500 (USB): MIPS, USB
    EXPECT_EQ(state().navRow, NavigationRow(5));
    EXPECT_TRUE(state().navIsMips);
    EXPECT_FALSE(state().navIsSerial);

    ChooseNavigation(256);  // 파인 BF200 (232): ARM, serial
    EXPECT_EQ(state().navRow, NavigationRow(256));
    EXPECT_FALSE(state().navIsMips);
    EXPECT_TRUE(state().navIsSerial);

    // Another vehicle empties the device choice although the device is still offered.
    ChooseVehicle(0);
    EXPECT_EQ(state().navRow, -1);
    EXPECT_EQ(lists().navigation.selected, -1);
    EXPECT_GE(FindItemForRow(lists().navigation, NavigationRow(256)), 0);
    // The processor and link flags keep the values of the last device, so they describe a choice
    // only while navRow is not -1.
    EXPECT_TRUE(state().navIsSerial);
}

TEST_F(SelectionControllerTest, KeyKitChoiceSetsTheKitRowOnly) {
    controller.OnTripTypeChanged(1);
    ChooseVehicle(2);
    const ButtonStates before = Buttons();
    // Position 18 is also row 18, but the kit there has id 20: rows and ids must not be mixed up.
    controller.OnKeyKitChanged(18);
    EXPECT_EQ(state().keyRow, 18);
    EXPECT_EQ(KeyKits()[state().keyRow].id, 20);
    EXPECT_EQ(state().vehicleRow, VehicleRow(2));
    const ButtonStates after = Buttons();
    EXPECT_EQ(after.manualEnabled, before.manualEnabled);
    EXPECT_EQ(after.installEnabled, before.installEnabled);
}

TEST_F(SelectionControllerTest, ButtonsFollowTheChosenRowsAndDrive) {
    struct Case {
        int trip;
        int vehicle;
        int navigation;
        int drive;
        bool manual;
        bool install;
    };
    const int i40 = VehicleRow(2);
    const int es500 = NavigationRow(5);
    // The manual button needs the vehicle and the device, and Install needs the drive as well. Row
    // 0 is a valid choice everywhere; only -1 means none, so a test for non-zero would be wrong.
    const Case cases[] = {
        {0, i40, es500, 0, true, true},
        {0, i40, es500, -1, true, false},
        {0, i40, -1, 0, false, false},
        {0, -1, es500, 0, false, false},
        {2, VehicleRow(94), NavigationRow(8448), 1, true, true},
        {0, -1, -1, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("trip " + std::to_string(c.trip) + " vehicle " + std::to_string(c.vehicle) +
                     " navigation " + std::to_string(c.navigation) + " drive " + std::to_string(c.drive));
        state().tripRow = c.trip;
        state().vehicleRow = c.vehicle;
        state().navRow = c.navigation;
        window().driveRow = c.drive;
        const ButtonStates buttons = Buttons();
        EXPECT_TRUE(buttons.tripChosen);
        EXPECT_EQ(buttons.manualEnabled, c.manual);
        EXPECT_EQ(buttons.installEnabled, c.install);
    }

    // Without a trip type the user is asked for one and Install stays unavailable.
    state().tripRow = -1;
    state().vehicleRow = i40;
    state().navRow = es500;
    window().driveRow = 0;
    EXPECT_FALSE(Buttons().tripChosen);
    EXPECT_FALSE(Buttons().installEnabled);
}

TEST_F(SelectionControllerTest, TripPositionsOutsideTheListChangeNothing) {
    controller.OnTripTypeChanged(2);
    // Valid positions run from 0 to 4, so 5 is the first one past the end. A refused position
    // leaves both the state and the list's own selection as they were.
    for (const int position : {5, 99, -2}) {
        controller.OnTripTypeChanged(position);
        EXPECT_EQ(state().tripRow, 2);
        EXPECT_EQ(lists().tripTypes.selected, 2);
    }
}

TEST_F(SelectionControllerTest, ReportsWhichListsWereRefilled) {
    const std::uint32_t combos =
        kTripTypeListRefilled | kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled;
    // Taking the flags also clears them, so each refill is reported once and the second call
    // returns 0. The fill done by the constructor counts as a refill.
    EXPECT_EQ(controller.TakeRefilledLists(), combos | kDriveListRefilled);  // the start-up fill
    EXPECT_EQ(controller.TakeRefilledLists(), 0u);

    // The trip type list does not depend on the choice made in it, so its flag stays off, and so
    // does that of the drives.
    controller.OnTripTypeChanged(0);
    EXPECT_EQ(controller.TakeRefilledLists(),
              kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled);
    ChooseVehicle(75);  // the Tivoli moves the kit's selection but does not refill its list
    EXPECT_EQ(controller.TakeRefilledLists(), kNavigationListRefilled);
    EXPECT_EQ(lists().keyKits.selected, 1);
    controller.OnNavigationChanged(static_cast<int>(lists().navigation.items.size()) - 1);
    controller.OnKeyKitChanged(0);
    EXPECT_EQ(controller.TakeRefilledLists(), 0u);
    // Setting the drives is reported even when the list was empty before and still is.
    controller.SetDrives({});
    EXPECT_EQ(controller.TakeRefilledLists(), kDriveListRefilled);
}

TEST_F(SelectionControllerTest, ChoosingByIdsSelectsTheRowsAsTheUserWould) {
    // The ids stand in the order trip type, vehicle, device, kit. An empty result means success:
    // trip type 4 is row 0 and kit 19 is row 1.
    EXPECT_EQ(ChooseByIds(controller, IdChoice{4, 72, 25, 19}), std::nullopt);
    EXPECT_EQ(state().tripRow, 0);
    EXPECT_EQ(state().vehicleRow, VehicleRow(72));
    EXPECT_EQ(state().navRow, NavigationRow(25));
    EXPECT_EQ(state().keyRow, 1);

    SelectionController tivoli(Later());
    // With no kit given, the one that vehicle 75 brings stays selected, as it would after a choice
    // in the list.
    EXPECT_EQ(ChooseByIds(tivoli, IdChoice{4, 75, 0, std::nullopt}), std::nullopt);
    EXPECT_EQ(tivoli.State().vehicleRow, VehicleRow(75));
    EXPECT_EQ(tivoli.State().keyRow, 1);
}

TEST(ChooseByIds, NamesTheFirstIdThatIsNotOffered) {
    struct Case {
        IdChoice choice;
        std::string named;
    };
    // The ids are checked in the order trip type, vehicle, device, kit. Without a trip type the
    // start-up lists apply, which are those of trip type 4, so vehicle 94 is refused with the same
    // message. The heading value is refused although rows carrying it are in the lists.
    const Case cases[] = {
        {{4, 94, std::nullopt, std::nullopt}, "vehicle 94 is not offered for trip type 4"},
        {{std::nullopt, 94, std::nullopt, std::nullopt}, "vehicle 94 is not offered for trip type 4"},
        {{9, 2, 0, std::nullopt}, "trip type 9"},
        {{1, kShippedVehicles.highestId + 1, 0, std::nullopt},
         "vehicle " + std::to_string(kShippedVehicles.highestId + 1)},
        {{4, H, 0, std::nullopt}, "vehicle 65535"},
        {{3, 2, 0, std::nullopt}, "navigation 0"},
        {{1, 40, 0, std::nullopt}, "navigation 0"},
        {{4, 2, H, std::nullopt}, "navigation 65535"},
        {{4, 2, 5, 20}, "key kit 20"},
        {{1, 2, 5, 11}, "key kit 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // A new controller for each case, so that the one without a trip type meets the start-up
        // lists and not those left by the case before.
        SelectionController controller(0);
        const std::optional<std::string> error = ChooseByIds(controller, c.choice);
        // Fatal on failure, because the next line reads the error text.
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.named), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace norvel
