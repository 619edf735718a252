#include "app/SelectionController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"

namespace norvel {
namespace {

constexpr std::int32_t H = kHeadingId;

std::int64_t Later() {
    const auto s = LocalTimeToSeconds(2019, 4, 16, 0, 0, 0);
    EXPECT_TRUE(s.has_value());
    return s.value_or(0);
}

class SelectionControllerTest : public ::testing::Test {
  public:
    SelectionControllerTest() : controller(Later()) {}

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

    ButtonStates Buttons() {
        controller.UpdateButtons();
        return controller.Buttons();
    }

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
    EXPECT_EQ(lists().tripTypes.items.size(), 5u);
    EXPECT_EQ(lists().tripTypes.selected, -1);
    EXPECT_EQ(lists().vehicles.items.size(), 95u);
    EXPECT_EQ(lists().navigation.items.size(), 343u);
    EXPECT_EQ(lists().keyKits.items.size(), 18u);
    EXPECT_EQ(lists().keyKits.selected, 0);
    EXPECT_FALSE(Buttons().tripChosen);
    EXPECT_FALSE(Buttons().installEnabled);
}

TEST_F(SelectionControllerTest, ChangingTheTripTypeRefillsAndClearsTheChoice) {
    controller.OnTripTypeChanged(1);
    EXPECT_EQ(state().tripRow, 1);
    EXPECT_EQ(lists().vehicles.items.size(), 105u);
    EXPECT_EQ(lists().navigation.items.size(), 335u);
    EXPECT_EQ(lists().keyKits.items.size(), 19u);
    EXPECT_TRUE(state().autoPreselect);

    ChooseVehicleRow(35);
    ChooseNavigationRow(63);
    controller.OnKeyKitChanged(18);
    window().driveRow = 0;
    ASSERT_EQ(state().keyRow, 18);
    ASSERT_TRUE(Buttons().installEnabled);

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
    const Case cases[] = {
        {0, -1, 3}, {0, 0, 3},  {0, 2, 3},   {0, 40, 3}, {0, 500, 3},
        {1, -1, 3}, {1, 60, 3}, {2, -1, 90}, {2, 0, 90}, {2, 4, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("trip row " + std::to_string(c.tripRow) + ", last position " +
                     std::to_string(c.lastComboIndex));
        controller.OnTripTypeChanged(c.tripRow);
        window().lastComboIndex = c.lastComboIndex;
        controller.OnVehicleChanged(0);
        EXPECT_EQ(state().vehicleRow, c.expectedRow);
        EXPECT_EQ(lists().vehicles.selected, VehiclePosition(c.expectedRow));
        EXPECT_EQ(window().lastComboIndex, lists().vehicles.selected);
    }
}

TEST_F(SelectionControllerTest, HeadingBetweenSectionsMovesTowardsThePreviousChoice) {
    struct Case {
        int previousRow;
        int headingRow;
        int expectedRow;
    };
    const Case cases[] = {
        {52, 49, 47},     // from 기아 올 뉴 모닝 up to 현대 그랜저 HG 2015 (CAN)
        {52, 48, 47},     // the blank spacer above the 기아 section
        {80, 50, 47},     // the 기아 title
        {3, 49, 52},      // from 현대 i40 (1CD) down to 기아 올 뉴 모닝
        {3, 48, 52},      // the spacer, from above
        {116, 109, 108},  // up from the 쌍용 section into the 르노삼성 section
        {97, 110, 113},   // down into the 쌍용 section
    };
    controller.OnTripTypeChanged(0);
    for (const Case& c : cases) {
        SCOPED_TRACE("from vehicle row " + std::to_string(c.previousRow) + " to heading row " +
                     std::to_string(c.headingRow));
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
    // The blank row 30 stands between 아이나비 M100 (USB) (row 29) and the 파인 section (first model row 34).
    ChooseVehicleRow(52);
    ASSERT_LT(NavigationPosition(30), VehiclePosition(52));
    ChooseNavigationRow(30);
    EXPECT_EQ(state().navRow, 29);

    ChooseVehicleRow(3);
    ASSERT_GT(NavigationPosition(30), VehiclePosition(3));
    ChooseNavigationRow(30);
    EXPECT_EQ(state().navRow, 34);
    EXPECT_EQ(window().lastComboIndex, NavigationPosition(34));
}

TEST_F(SelectionControllerTest, SkipHeadingTurnsAtTheTopAndWrapsAtTheBottom) {
    struct Case {
        std::vector<std::int32_t> values;
        int selected;
        int lastComboIndex;
        std::int32_t expectedValue;
        int expectedSelected;
    };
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
        EXPECT_EQ(window().lastComboIndex, c.expectedSelected);
    }
}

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
    EXPECT_EQ(controller.SkipHeading(list), 0);
    EXPECT_EQ(list.selected, -1);
    // The position reached, none, becomes the last position.
    EXPECT_EQ(window().lastComboIndex, -1);
}

TEST_F(SelectionControllerTest, TivoliSelectsItsOwnKeyKit) {
    for (const int tripRow : {0, 3, 4}) {
        SCOPED_TRACE("trip row " + std::to_string(tripRow));
        controller.OnTripTypeChanged(tripRow);
        ChooseVehicleRow(113);  // 쌍용 티볼리, id 75
        EXPECT_EQ(state().keyRow, 1);
        EXPECT_EQ(lists().keyKits.selected, 1);
        EXPECT_EQ(KeyKits()[state().keyRow].id, 19);
        EXPECT_EQ(lists().keyKits.items[1].text, "재영-신표준형2 (No CD 오디오용. 티볼리)");
    }

    // 쌍용 뉴 코란도C has base id 75 but id 82: no kit of its own.
    controller.OnTripTypeChanged(0);
    ChooseVehicleRow(114);
    EXPECT_EQ(state().keyRow, 0);
    EXPECT_EQ(lists().keyKits.selected, 0);

    controller.OnKeyKitChanged(5);
    ChooseVehicleRow(114);
    EXPECT_EQ(state().keyRow, 5);
    EXPECT_EQ(lists().keyKits.selected, 5);
}

TEST_F(SelectionControllerTest, ChoicesClearAutomaticPreselection) {
    struct Case {
        const char* handler;
        void (*choose)(SelectionControllerTest&);
    };
    const Case cases[] = {
        {"vehicle", [](SelectionControllerTest& t) { t.ChooseVehicleRow(3); }},
        {"navigation", [](SelectionControllerTest& t) { t.ChooseNavigationRow(3); }},
        {"key kit", [](SelectionControllerTest& t) { t.controller.OnKeyKitChanged(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        state().autoPreselect = true;
        controller.OnTripTypeChanged(0);
        EXPECT_TRUE(state().autoPreselect);
        c.choose(*this);
        EXPECT_FALSE(state().autoPreselect);
    }
}

TEST_F(SelectionControllerTest, NavigationChoiceCopiesProcessorAndLink) {
    controller.OnTripTypeChanged(0);
    ChooseVehicleRow(3);
    ChooseNavigationRow(9);  // 아이나비 ES500 (USB): MIPS, USB
    EXPECT_EQ(state().navRow, 9);
    EXPECT_TRUE(state().navIsMips);
    EXPECT_FALSE(state().navIsSerial);

    ChooseNavigationRow(34);  // 파인 BF200 (232): ARM, serial
    EXPECT_EQ(state().navRow, 34);
    EXPECT_FALSE(state().navIsMips);
    EXPECT_TRUE(state().navIsSerial);

    // Another vehicle empties the device choice although the device is still offered.
    ChooseVehicleRow(52);
    EXPECT_EQ(state().navRow, -1);
    EXPECT_EQ(lists().navigation.selected, -1);
    EXPECT_GE(FindItemForRow(lists().navigation, 34), 0);
    EXPECT_TRUE(state().navIsSerial);
}

TEST_F(SelectionControllerTest, KeyKitChoiceSetsTheKitRowOnly) {
    controller.OnTripTypeChanged(1);
    ChooseVehicleRow(3);
    const ButtonStates before = Buttons();
    controller.OnKeyKitChanged(18);
    EXPECT_EQ(state().keyRow, 18);
    EXPECT_EQ(KeyKits()[state().keyRow].id, 20);
    EXPECT_EQ(state().vehicleRow, 3);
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
    const Case cases[] = {
        {0, 3, 9, 0, true, true},    {0, 3, 9, -1, true, false},  {0, 3, -1, 0, false, false},
        {0, -1, 9, 0, false, false}, {2, 90, 343, 1, true, true}, {0, -1, -1, -1, false, false},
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
    state().vehicleRow = 3;
    state().navRow = 9;
    window().driveRow = 0;
    EXPECT_FALSE(Buttons().tripChosen);
    EXPECT_FALSE(Buttons().installEnabled);
}

TEST_F(SelectionControllerTest, TripPositionsOutsideTheListChangeNothing) {
    controller.OnTripTypeChanged(2);
    for (const int position : {5, 99, -2}) {
        controller.OnTripTypeChanged(position);
        EXPECT_EQ(state().tripRow, 2);
        EXPECT_EQ(lists().tripTypes.selected, 2);
    }
}

TEST_F(SelectionControllerTest, ReportsWhichListsWereRefilled) {
    const std::uint32_t combos =
        kTripTypeListRefilled | kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled;
    EXPECT_EQ(controller.TakeRefilledLists(), combos | kDriveListRefilled);  // the start-up fill
    EXPECT_EQ(controller.TakeRefilledLists(), 0u);

    controller.OnTripTypeChanged(0);
    EXPECT_EQ(controller.TakeRefilledLists(),
              kVehicleListRefilled | kNavigationListRefilled | kKeyKitListRefilled);
    ChooseVehicleRow(113);  // the Tivoli moves the kit's selection but does not refill its list
    EXPECT_EQ(controller.TakeRefilledLists(), kNavigationListRefilled);
    EXPECT_EQ(lists().keyKits.selected, 1);
    controller.OnNavigationChanged(static_cast<int>(lists().navigation.items.size()) - 1);
    controller.OnKeyKitChanged(0);
    EXPECT_EQ(controller.TakeRefilledLists(), 0u);
    controller.SetDrives({});
    EXPECT_EQ(controller.TakeRefilledLists(), kDriveListRefilled);
}

TEST_F(SelectionControllerTest, ChoosingByIdsSelectsTheRowsAsTheUserWould) {
    EXPECT_EQ(ChooseByIds(controller, IdChoice{4, 72, 25, 19}), std::nullopt);
    EXPECT_EQ(state().tripRow, 0);
    EXPECT_EQ(state().vehicleRow, 5);
    EXPECT_EQ(state().navRow, 27);
    EXPECT_EQ(state().keyRow, 1);

    SelectionController tivoli(Later());
    EXPECT_EQ(ChooseByIds(tivoli, IdChoice{4, 75, 0, std::nullopt}), std::nullopt);
    EXPECT_EQ(tivoli.State().vehicleRow, 113);
    EXPECT_EQ(tivoli.State().keyRow, 1);
}

TEST(ChooseByIds, NamesTheFirstIdThatIsNotOffered) {
    struct Case {
        IdChoice choice;
        std::string named;
    };
    const Case cases[] = {
        {{4, 94, std::nullopt, std::nullopt}, "vehicle 94 is not offered for trip type 4"},
        {{std::nullopt, 94, std::nullopt, std::nullopt}, "vehicle 94 is not offered for trip type 4"},
        {{9, 2, 0, std::nullopt}, "trip type 9"},
        {{1, 95, 0, std::nullopt}, "vehicle 95"},
        {{4, H, 0, std::nullopt}, "vehicle 65535"},
        {{3, 2, 0, std::nullopt}, "navigation 0"},
        {{1, 40, 0, std::nullopt}, "navigation 0"},
        {{4, 2, H, std::nullopt}, "navigation 65535"},
        {{4, 2, 5, 20}, "key kit 20"},
        {{1, 2, 5, 11}, "key kit 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        SelectionController controller(0);
        const std::optional<std::string> error = ChooseByIds(controller, c.choice);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.named), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace norvel
