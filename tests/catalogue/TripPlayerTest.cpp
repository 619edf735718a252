/*
 * Checks the two file names chosen for a vehicle, a navigation device and a trip type: the source
 * build and the name it gets on the card. A table of picked cases fixes exact names, a second test
 * ties the destination to the device's platform, and a third walks through the combinations that
 * the filled lists offer and checks the form of each source name. That walk fills the navigation
 * list again for every vehicle, because the fill reads the chosen vehicle from the selection
 * state.
 */
#include "catalogue/TripPlayer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"
#include "catalogue/ListFill.h"
#include "catalogue/Platform.h"

namespace norvel {
namespace {

// An unknown id is reported but does not stop the test; row 0 then stands in so that a reference
// can be returned. Name mismatches that follow such a failure concern the wrong vehicle.
const Vehicle& VehicleWithId(std::int32_t id) {
    const auto row = FindRowById(Vehicles(), id);
    EXPECT_TRUE(row.has_value()) << "vehicle " << id;
    return Vehicles()[row.value_or(0)];
}

const Navigation& DeviceWithId(std::int32_t id) {
    const auto row = FindRowById(NavigationDevices(), id);
    EXPECT_TRUE(row.has_value()) << "navigation " << id;
    return NavigationDevices()[row.value_or(0)];
}

// Takes an id, not the row index that SelectionState::tripRow holds, so 5 is valid here although
// the five rows are numbered 0 to 4.
const TripType& TripWithId(std::int32_t id) {
    const auto row = FindRowById(TripTypes(), id);
    EXPECT_TRUE(row.has_value()) << "trip type " << id;
    return TripTypes()[row.value_or(0)];
}

// Vehicles by class: 2 "현대 i40 (1CD)" 0x001, 52 "현대 LF 쏘나타" 0x002, 40 "현대 YF 쏘나타 2013 (TFT)"
// 0x008, 46 Chevrolet 0x010, 59 Renault Samsung 0x020, 67/68/69 CAN 0x040, 94 "기아 카니발 2017(4세대 TFT)"
// 0x200.
TEST(SelectTripPlayer, PicksTheBuildForVehicleDeviceAndTripType) {
    struct Case {
        std::int32_t vehicle;
        std::int32_t navigation;
        std::int32_t trip;
        std::string_view source;
        std::string_view destination;
    };
    // Vehicle 59 with device 2560 shows how names are put together: TripCanSm_new plus -MNSOFT02
    // for trip type 1, with -E5 between them for type 4. The same device gives vehicle 52 the
    // suffix -MNS-02, so the suffix depends on the vehicle as well.
    const Case cases[] = {
        // CAN families always carry the E5 model part.
        {68, 524, 1, "TripCanHG-E5-CNS-02.exe", "Trip.exe"},
        {68, 2059, 4, "TripCanHG-E5-MANDO-02.exe", "Trip.exe"},
        {67, 262, 1, "TripCanHG-2013-E5-FL.exe", "RUXPlayer.exe"},
        {67, 2054, 4, "TripCanHG-2013-E5-PONTUS.exe", "RUXPlayer.exe"},
        {69, 6, 1, "TripCanK7-E5.exe", "RUXPlayer.exe"},
        // Renault Samsung: E5 only for trip types other than 1, suffix from the CAN column.
        {59, 2560, 1, "TripCanSm_new-MNSOFT02.exe", "RUXPlayer.exe"},
        {59, 2560, 4, "TripCanSm_new-E5-MNSOFT02.exe", "RUXPlayer.exe"},
        {59, 2816, 1, "TripCanSm_new-HMS.exe", "Trip.exe"},
        {59, 4869, 2, "TripCanSm_new-E5-CNS-02.exe", "Trip.exe"},
        {59, 6, 1, "TripCanSm_new.exe", "RUXPlayer.exe"},
        // RUXPlayer family, standard column.
        {52, 2560, 1, "RUXPlayer-MNS-02.exe", "RUXPlayer.exe"},
        {2, 6, 1, "RUXPlayer-ACCheck.exe", "RUXPlayer.exe"},
        {2, 2059, 4, "RUXPlayer-E5-MANDO-02.exe", "Trip.exe"},
        {52, 8192, 1, "RUXPlayer-SOC-02.exe", "Trip.exe"},
        {2, 2816, 1, "RUXPlayer.exe", "Trip.exe"},
        {2, 517, 4, "RUXPlayer-E5-CNS.exe", "RUXPlayer.exe"},
        {2, 4869, 2, "RUXPlayer-E5-MANDO-02.exe", "Trip.exe"},
        {46, 1538, 1, "RUXPlayer-MobiDic-02.exe", "Trip.exe"},
        {2, 772, 2, "RUXPlayer-E5-SOC.exe", "Trip.exe"},
        {2, 3328, 3, "RUXPlayer-E5-SOC.exe", "Trip.exe"},
        // TFT vehicles take the TFT column whatever the trip type.
        {40, 2059, 1, "RUXPlayer-MobiDic-TFT.exe", "Trip.exe"},
        {40, 8192, 1, "RUXPlayer-SOC-TFT.exe", "Trip.exe"},
        {40, 524, 1, "RUXPlayer-CNS-TFT.exe", "Trip.exe"},
        {40, 2059, 4, "RUXPlayer-MobiDic-TFT.exe", "Trip.exe"},
        {94, 2059, 5, "RUXPlayer-E5T-MobiDic.exe", "Trip.exe"},
        {94, 8448, 5, "RUXPlayer-E5T-SOC.exe", "Trip.exe"},
        {94, 2562, 5, "RUXPlayer-E5T-MNS.exe", "Trip.exe"},
        {94, 2562, 1, "RUXPlayer-E5T-MNS.exe", "Trip.exe"},
        // A device without a TFT build leaves a TFT vehicle to the standard rule.
        {40, 0, 1, "RUXPlayer.exe", "Trip.exe"},
        // Destination by platform: 7, 22, 16, 10, 13.
        {2, 260, 1, "RUXPlayer.exe", "RUXPlayer.exe"},
        {2, 532, 1, "RUXPlayer-CNS.exe", "Trip.exe"},
        {2, 13, 1, "RUXPlayer.exe", "RUXPlayer.exe"},
        {2, 519, 1, "RUXPlayer-CNS.exe", "RUXPlayer.exe"},
        {2, 14, 4, "RUXPlayer-E5.exe", "Trip.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("vehicle " + std::to_string(c.vehicle) + ", navigation " + std::to_string(c.navigation) +
                     ", trip type " + std::to_string(c.trip));
        const TripPlayerNames names =
            SelectTripPlayer(VehicleWithId(c.vehicle), DeviceWithId(c.navigation), TripWithId(c.trip));
        // The names vary independently: vehicle 2 with device 2816 has the source RUXPlayer.exe
        // but the destination Trip.exe.
        EXPECT_EQ(names.source, c.source);
        EXPECT_EQ(names.destination, c.destination);
    }
}

// Name of the trip player on the card by navigation platform; platform 15 deploys nothing.
const std::map<int, std::string> kDestinationByPlatform{
    {0, "RUXPlayer.exe"},  {5, "RUXPlayer.exe"},  {7, "RUXPlayer.exe"}, {10, "RUXPlayer.exe"},
    {14, "RUXPlayer.exe"}, {16, "RUXPlayer.exe"}, {1, "Trip.exe"},      {2, "Trip.exe"},
    {3, "Trip.exe"},       {8, "Trip.exe"},       {9, "Trip.exe"},      {11, "Trip.exe"},
    {12, "Trip.exe"},      {13, "Trip.exe"},      {17, "Trip.exe"},     {19, "Trip.exe"},
    {20, "Trip.exe"},      {21, "Trip.exe"},      {22, "Trip.exe"},     {15, ""},
};

TEST(SelectTripPlayer, DestinationFollowsThePlatform) {
    for (const auto& [platform, destination] : kDestinationByPlatform) {
        const PlatformLayout* layout = FindPlatformLayout(Platform{platform});
        // A platform without a layout must end the test here, as the next check reads through the
        // pointer.
        ASSERT_NE(layout, nullptr) << "platform " << platform;
        EXPECT_EQ(layout->tripPlayer, destination) << "platform " << platform;
    }
    const Navigation& fineEraser = DeviceWithId(267);  // platform 15
    // The loop reads the layouts directly; this call checks that the selector passes the layout's
    // name on.
    EXPECT_EQ(SelectTripPlayer(VehicleWithId(2), fineEraser, TripWithId(4)).destination, "");
}

std::string_view FamilyOf(const Vehicle& vehicle) {
    switch (vehicle.vehicleClass) {
        case 0x020:
            return "TripCanSm_new";
        case 0x040:
            // These vehicles share one class, so the id decides. Any id other than 67 and 68 falls
            // to TripCanK7, which matters when a vehicle is added to the class.
            return vehicle.id == 67 ? "TripCanHG-2013" : vehicle.id == 68 ? "TripCanHG" : "TripCanK7";
        default:
            return "RUXPlayer";
    }
}

// Every vehicle and device that the lists offer together, for every trip type.
TEST(SelectTripPlayer, EveryOfferedCombinationHasABuild) {
    int combinations = 0;
    for (int tripRow = 0; tripRow < static_cast<int>(TripTypes().size()); ++tripRow) {
        const TripType& trip = TripTypes()[tripRow];
        SelectionState state;
        state.tripRow = tripRow;
        SelectionList vehicles;
        SelectionList devices;
        // The time affects the colour of new rows, which is not checked here, so 0 will do.
        FillVehicleList(vehicles, state, 0);
        for (const ListItem& vehicleItem : vehicles.items) {
            const Vehicle& vehicle = Vehicles()[vehicleItem.row];
            if (IsHeading(vehicle)) {
                continue;
            }
            // Must be set before the navigation fill, which leaves it unchanged. Filling the
            // vehicle list again in this loop would replace the items being iterated.
            state.vehicleRow = vehicleItem.row;
            FillNavigationList(devices, state, 0);
            for (const ListItem& deviceItem : devices.items) {
                const Navigation& device = NavigationDevices()[deviceItem.row];
                if (IsHeading(device)) {
                    continue;
                }
                ++combinations;
                SCOPED_TRACE("trip type " + std::to_string(trip.id) + ", vehicle " +
                             std::to_string(vehicle.id) + ", navigation " + std::to_string(device.id));
                const TripPlayerNames names = SelectTripPlayer(vehicle, device, trip);
                const std::string& source = names.source;
                EXPECT_TRUE(source.ends_with(".exe")) << source;
                EXPECT_GT(source.size(), std::string_view(".exe").size());
                // Ends the whole test on an unlisted platform, because at() would throw on the
                // next line.
                ASSERT_TRUE(kDestinationByPlatform.contains(device.platform)) << device.platform;
                EXPECT_EQ(names.destination, kDestinationByPlatform.at(device.platform));

                // The table above has vehicle 40 with device 0 falling back to RUXPlayer.exe. That
                // name would fail here, so this also checks that the lists do not offer such a
                // pair.
                if (vehicle.vehicleClass == 0x008) {
                    EXPECT_EQ(trip.id, 1);
                    EXPECT_TRUE(source.starts_with("RUXPlayer-") && source.ends_with("-TFT.exe")) << source;
                    continue;
                }
                if (vehicle.vehicleClass == 0x200) {
                    EXPECT_EQ(trip.id, 5);
                    EXPECT_TRUE(source.starts_with("RUXPlayer-E5T-")) << source;
                    continue;
                }
                EXPECT_EQ(source.find("TFT"), std::string::npos) << source;
                // Needed besides the prefix check below, which looks for -E5 and would accept -E5T
                // too.
                EXPECT_EQ(source.find("E5T"), std::string::npos) << source;
                const std::string family(FamilyOf(vehicle));
                const bool canBus = vehicle.vehicleClass == 0x040;
                // CAN vehicles carry -E5 even for trip type 1: vehicle 69 with device 6 gives
                // TripCanK7-E5.exe.
                const bool e5 = canBus || trip.id != 1;
                EXPECT_TRUE(source.starts_with(e5 ? family + "-E5" : family)) << source;
                if (!e5) {
                    // The bare family is also a prefix of its -E5 names, so the check above cannot
                    // tell them apart.
                    EXPECT_FALSE(source.starts_with(family + "-E5")) << source;
                }
                // The 3 is the length of "-E5". TripCanSm_new-E5-MNSOFT02.exe loses 13 + 3
                // characters and leaves -MNSOFT02.exe; a leftover such as 2.exe would be refused.
                const std::string rest = source.substr(family.size() + (e5 ? 3 : 0));
                EXPECT_TRUE(rest == ".exe" || rest.starts_with("-")) << source;
            }
        }
    }
    // Without this, empty lists would let the test pass with nothing checked.
    EXPECT_GT(combinations, 0);
}

}  // namespace
}  // namespace norvel
