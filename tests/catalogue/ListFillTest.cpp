/*
 * Fills the trip type, vehicle, navigation and key kit lists from the catalogue tables and
 * compares them with known figures and rows. The fixture holds one selection state and one set of
 * lists, and the fills run in a fixed order, because the navigation list depends on both the trip
 * row and the vehicle row in that state. Rows are named by catalogue id or by their distance above
 * an id, then looked up in the filled list by table row. The current time is an argument, so tests
 * of the colour for new rows need no clock.
 */
#include "catalogue/ListFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "tests/support/ShippedCatalogue.h"

namespace norvel {
namespace {

using test::HeadingAbove;
using test::kShippedKeyKits;
using test::kShippedNavigation;
using test::kShippedVehicles;
using test::NavigationRow;
using test::VehicleRow;

// A date that cannot be converted is reported as a failure without stopping the test, which then
// goes on with time 0.
std::int64_t Local(int year, int month, int day, int hour) {
    const auto s = LocalTimeToSeconds(year, month, day, hour, 0, 0);
    EXPECT_TRUE(s.has_value());
    return s.value_or(0);
}

// A time at which no shipped row is new any more.
std::int64_t Later() {
    return test::AfterEveryRowIsOld();
}

std::vector<int> Rows(const SelectionList& list) {
    std::vector<int> rows;
    for (const ListItem& item : list.items) {
        rows.push_back(item.row);
    }
    return rows;
}

int Headings(const SelectionList& list) {
    return static_cast<int>(std::ranges::count_if(
        list.items, [](const ListItem& item) { return item.presentation.itemValue == kHeadingId; }));
}

// Looks for a neighbouring pair whose left row is not smaller than its right one. Rows 3, 5, 5
// therefore fail just as 5, 3 does, so a repeated row is caught as well as a misplaced one. An
// empty list passes.
bool InTableOrder(const SelectionList& list) {
    const std::vector<int> rows = Rows(list);
    return std::ranges::adjacent_find(rows, std::ranges::greater_equal{}) == rows.end();
}

using VehicleSpan = std::span<const Vehicle>;
using NavigationSpan = std::span<const Navigation>;

// The lookup returns a position in the list, negative when the row is absent, so position 0 counts
// as offered.
bool Offers(const SelectionList& list, int row) {
    return FindItemForRow(list, row) >= 0;
}

class ListFillTest : public ::testing::Test {
  protected:
    void FillFor(int tripRow, int vehicleRow = -1) { FillFor(tripRow, vehicleRow, Later()); }
    // The vehicle row must be set between the two fills: FillVehicleList resets it to -1, so an
    // earlier value would be lost, and FillNavigationList reads it to narrow its list.
    void FillFor(int tripRow, int vehicleRow, std::int64_t now) {
        state.tripRow = tripRow;
        FillVehicleList(lists.vehicles, state, now);
        state.vehicleRow = vehicleRow;
        FillNavigationList(lists.navigation, state, now);
        FillKeyKitList(lists.keyKits, state);
    }

    SelectionState state;
    SelectionLists lists;
};

TEST_F(ListFillTest, EachTripTypeOffersItsShippedListSizes) {
    // Nothing chosen yet (-1) gives the lists of the first trip type.
    for (int tripRow = -1; tripRow < static_cast<int>(TripTypes().size()); ++tripRow) {
        SCOPED_TRACE("trip row " + std::to_string(tripRow));
        // Rows -1 and 0 both map to figure 0, so the first trip type is checked twice, once
        // without a choice and once with it.
        const auto shipped = static_cast<std::size_t>(std::max(tripRow, 0));
        FillFor(tripRow);
        EXPECT_EQ(lists.vehicles.items.size(),
                  static_cast<std::size_t>(kShippedVehicles.offered.at(shipped)));
        EXPECT_EQ(Headings(lists.vehicles), kShippedVehicles.offeredHeadings.at(shipped));
        EXPECT_EQ(lists.navigation.items.size(),
                  static_cast<std::size_t>(kShippedNavigation.offered.at(shipped)));
        EXPECT_EQ(Headings(lists.navigation), kShippedNavigation.offeredHeadings.at(shipped));
        EXPECT_EQ(lists.keyKits.items.size(), static_cast<std::size_t>(kShippedKeyKits.offered.at(shipped)));
        EXPECT_TRUE(InTableOrder(lists.vehicles));
        EXPECT_TRUE(InTableOrder(lists.navigation));
    }
}

TEST_F(ListFillTest, TripTypeListShowsAllFiveInTableOrderAndKeepsItsSelection) {
    lists.tripTypes.selected = 2;
    FillTripTypeList(lists.tripTypes);
    // The second fill must replace the items, not append to them; otherwise the list would hold
    // ten.
    FillTripTypeList(lists.tripTypes);
    ASSERT_EQ(lists.tripTypes.items.size(), 5u);
    for (int row = 0; row < 5; ++row) {
        const ListItem& item = lists.tripTypes.items[row];
        EXPECT_EQ(item.row, row);
        EXPECT_EQ(item.text, TripTypes()[row].name);
        EXPECT_TRUE(item.presentation.bold);
        EXPECT_EQ(item.presentation.textColour, 0u);
        EXPECT_EQ(item.presentation.itemValue, 0);
    }
    EXPECT_EQ(lists.tripTypes.selected, 2);
}

TEST_F(ListFillTest, ItemsShowTheRowNameAndCarryItsId) {
    // The default time leaves no row new, so the colours below can be grey for headings and 0 for
    // the rest, without red.
    FillFor(1);
    for (const ListItem& item : lists.vehicles.items) {
        const Vehicle& v = Vehicles()[item.row];
        EXPECT_EQ(item.text, v.name);
        EXPECT_EQ(item.presentation.itemValue, v.id);
        EXPECT_TRUE(item.presentation.bold);
        EXPECT_EQ(item.presentation.textColour, IsHeading(v) ? kColourGrey : 0u) << v.name;
    }
    for (const ListItem& item : lists.navigation.items) {
        const Navigation& n = NavigationDevices()[item.row];
        EXPECT_EQ(item.text, n.name);
        EXPECT_EQ(item.presentation.itemValue, n.id);
        EXPECT_TRUE(item.presentation.bold);
        EXPECT_EQ(item.presentation.textColour, IsHeading(n) ? kColourGrey : 0u) << n.name;
    }
    for (std::size_t position = 0; position < lists.keyKits.items.size(); ++position) {
        const ListItem& item = lists.keyKits.items[position];
        // Kits that some trip type excludes come last, so a kit's position is its row index.
        EXPECT_EQ(item.row, static_cast<int>(position));
        EXPECT_EQ(item.text, KeyKits()[position].name);
        EXPECT_EQ(item.presentation.itemValue, KeyKits()[position].id);
        EXPECT_TRUE(item.presentation.bold);
        EXPECT_EQ(item.presentation.textColour, 0u);
    }
}

TEST_F(ListFillTest, NewRowsAreRedAndHeadingsGreyEvenWhenNew) {
    // The vehicle and navigation rows are looked up independently in the two filled lists. The
    // vehicle is not chosen, so it does not narrow the navigation list of its case.
    struct Case {
        int tripRow;
        std::int64_t now;
        int vehicleRow;
        std::uint32_t vehicleColour;
        int navigationRow;
        std::uint32_t navigationColour;
    };
    // At this time a row added 2016-03-28 is 104 days old and still new, while one added
    // 2015-10-31 is 253 days old and past the 180-day limit. A date that lies ahead counts as new
    // too.
    const std::int64_t july2016 = Local(2016, 7, 10, 12);
    // On the day the untouched rows were dated every row is new, the headings included.
    const std::int64_t start = Local(2000, 1, 1, 12);
    const VehicleSpan vehicles = Vehicles();
    const NavigationSpan navigation = NavigationDevices();
    const Case cases[] = {
        // Added 2016-05-31 and 2016-07-07.
        {0, july2016, VehicleRow(92), kColourRed, NavigationRow(28), kColourRed},
        // 2016-03-28; 2018-10-17 lies ahead.
        {0, july2016, VehicleRow(90), kColourRed, NavigationRow(8448), kColourRed},
        // Trip type 5: 2016-11-16 lies ahead.
        {2, july2016, VehicleRow(94), kColourRed, HeadingAbove(navigation, 6145, 2), kColourGrey},
        // 2015-10-31 is past 180 days; undated.
        {0, july2016, VehicleRow(86), 0, NavigationRow(24), 0},
        // Headings.
        {0, july2016, HeadingAbove(vehicles, 2, 3), kColourGrey, HeadingAbove(navigation, 0, 2), kColourGrey},
        // Undated rows on their own day.
        {0, start, VehicleRow(2), kColourRed, NavigationRow(0), kColourRed},
        // Headings that are new.
        {0, start, HeadingAbove(vehicles, 2, 3), kColourGrey, HeadingAbove(navigation, 0, 3), kColourGrey},
        // Blank spacers that are new.
        {0, start, HeadingAbove(vehicles, 0, 4), kColourGrey, HeadingAbove(navigation, 256, 4), kColourGrey},
        // Nothing is new any more.
        {0, Later(), VehicleRow(75), 0, NavigationRow(8448), 0},
        {2, july2016, HeadingAbove(vehicles, 94), kColourGrey, NavigationRow(8448), kColourRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("vehicle row " + std::to_string(c.vehicleRow) + ", navigation row " +
                     std::to_string(c.navigationRow));
        FillFor(c.tripRow, -1, c.now);
        const int v = FindItemForRow(lists.vehicles, c.vehicleRow);
        const int n = FindItemForRow(lists.navigation, c.navigationRow);
        // Must stop the test on a missing row, since both positions are used as indexes below.
        ASSERT_GE(v, 0);
        ASSERT_GE(n, 0);
        EXPECT_EQ(lists.vehicles.items[v].presentation.textColour, c.vehicleColour);
        EXPECT_EQ(lists.navigation.items[n].presentation.textColour, c.navigationColour);
    }
    // The cases above sample single rows; this pass covers the whole vehicle list of the first
    // trip type on a day when no item may keep colour 0.
    FillFor(0, -1, start);
    for (const ListItem& item : lists.vehicles.items) {
        EXPECT_EQ(item.presentation.textColour,
                  item.presentation.itemValue == kHeadingId ? kColourGrey : kColourRed);
    }
}

TEST_F(ListFillTest, FourthGenerationTripTypeOffersOnlyTheCarnivalUnderTheKiaHeadings) {
    FillFor(2);
    const VehicleSpan vehicles = Vehicles();
    // The three headings above vehicle 0 are listed although that vehicle is not, so a heading
    // does not need the row beneath it to be offered.
    EXPECT_EQ(Rows(lists.vehicles),
              (std::vector<int>{HeadingAbove(vehicles, 0, 3), HeadingAbove(vehicles, 0, 2),
                                HeadingAbove(vehicles, 0), HeadingAbove(vehicles, 94), VehicleRow(94)}));
    // The comparison above does not end the test when it fails, and front() and back() need at
    // least one item.
    ASSERT_FALSE(lists.vehicles.items.empty());
    EXPECT_EQ(lists.vehicles.items.front().presentation.itemValue, kHeadingId);
    EXPECT_EQ(lists.vehicles.items.back().text, "기아 카니발 2017(4세대 TFT)");
}

TEST_F(ListFillTest, ChosenVehicleNarrowsTheNavigationList) {
    FillFor(1, VehicleRow(40));  // 현대 YF 쏘나타 2013 (TFT), class 0x008
    EXPECT_EQ(lists.navigation.items.size(), 134u);
    EXPECT_EQ(Headings(lists.navigation), 76);
    for (const ListItem& item : lists.navigation.items) {
        // Both masks contain the chosen class: 0x1FF & 0x008 is not zero, and 0x3FF merely adds
        // bit 0x200. Headings are not skipped, so they must carry one of these masks as well.
        const std::uint32_t mask = NavigationDevices()[item.row].vehicleMask;
        EXPECT_TRUE(mask == 0x1FF || mask == 0x3FF) << item.text;
    }

    // Row and id differ for trip types: row 4 holds type 3, just as row 2 holds type 5.
    FillFor(4, VehicleRow(2));  // trip type 3 with 현대 i40 (1CD)
    const NavigationSpan navigation = NavigationDevices();
    std::vector<int> hyundaiWelson;
    for (int above = 4; above >= 1; --above) {
        hyundaiWelson.push_back(HeadingAbove(navigation, 3328, above));
    }
    // The ids stand in table order, not numeric order: 3334 and 3335 come before 3332. Sorting
    // them would break the comparison.
    for (const std::int32_t id : {3328, 3329, 3330, 3331, 3334, 3335, 3332, 3333, 3336}) {
        hyundaiWelson.push_back(NavigationRow(id));
    }
    EXPECT_EQ(Rows(lists.navigation), hyundaiWelson);
}

TEST_F(ListFillTest, HeadingsAreOfferedByTheirOwnMasks) {
    struct Case {
        int tripRow;
        bool iNaviTitle;  // the title of the 아이나비 block, trip mask 0x0A
        bool kl100;       // 아이나비 KL100 (USB), trip mask 0x10
    };
    // Trip row 2 is the telling case: an 아이나비 device is offered while the 아이나비 title is not.
    // Adding or dropping a title according to the devices below it would fail here.
    const Case cases[] = {
        {0, true, false}, {1, true, true}, {2, false, true}, {3, false, false}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("trip row " + std::to_string(c.tripRow));
        FillFor(c.tripRow);
        EXPECT_EQ(Offers(lists.navigation, HeadingAbove(NavigationDevices(), 0, 2)), c.iNaviTitle);
        EXPECT_EQ(Offers(lists.navigation, NavigationRow(13)), c.kl100);
    }
}

TEST_F(ListFillTest, KeyKitListSelectsItsFirstKit) {
    FillFor(-1);
    EXPECT_EQ(lists.keyKits.items.size(), static_cast<std::size_t>(kShippedKeyKits.offered.at(0)));
    EXPECT_TRUE(std::ranges::none_of(lists.keyKits.items,
                                     [](const ListItem& item) { return item.presentation.itemValue == 20; }));

    FillFor(2);
    ASSERT_EQ(lists.keyKits.items.size(), static_cast<std::size_t>(kShippedKeyKits.offered.at(2)));
    EXPECT_EQ(lists.keyKits.items.back().text, "재영 카니발 3세대 마감재");

    // Both the state and the list start at 7 to show that an earlier choice does not survive.
    // Unlike the vehicle and navigation fills, which leave nothing chosen, this one selects
    // position 0 and writes it back to the state.
    state.keyRow = 7;
    lists.keyKits.selected = 7;
    FillKeyKitList(lists.keyKits, state);
    EXPECT_EQ(lists.keyKits.selected, 0);
    EXPECT_EQ(state.keyRow, 0);
    EXPECT_EQ(lists.keyKits.items.front().text, "표준형 (업체 공통 사양)");
}

TEST_F(ListFillTest, FillsClearTheVehicleAndNavigationChoiceButNotTheDeviceCopies) {
    FillFor(1);
    const int chosenVehicle = VehicleRow(40);
    const int chosenDevice = NavigationRow(524);
    state.vehicleRow = chosenVehicle;
    state.navRow = chosenDevice;
    state.navIsMips = true;
    state.navIsSerial = true;
    lists.vehicles.selected = 30;
    lists.navigation.selected = 40;

    // Clears the device choice but keeps the vehicle choice, which it needs as input: the 134
    // items checked below are the list narrowed to vehicle 40.
    FillNavigationList(lists.navigation, state, Later());
    EXPECT_EQ(state.navRow, -1);
    EXPECT_EQ(lists.navigation.selected, -1);
    EXPECT_EQ(state.vehicleRow, chosenVehicle);
    // These flags outlive the choice, so a set flag does not mean that a device is chosen at the
    // moment.
    EXPECT_TRUE(state.navIsMips);
    EXPECT_TRUE(state.navIsSerial);
    // The device is still offered for the chosen vehicle, yet no longer chosen.
    EXPECT_TRUE(Offers(lists.navigation, chosenDevice));
    EXPECT_EQ(lists.navigation.items.size(), 134u);

    // Clears the vehicle choice in turn. The list comes back at its full size for trip row 1, so
    // the earlier vehicle had no influence on it.
    FillVehicleList(lists.vehicles, state, Later());
    EXPECT_EQ(state.vehicleRow, -1);
    EXPECT_EQ(lists.vehicles.selected, -1);
    EXPECT_EQ(lists.vehicles.items.size(), static_cast<std::size_t>(kShippedVehicles.offered.at(1)));
}

}  // namespace
}  // namespace norvel
