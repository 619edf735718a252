/*
 * Runs norvel-cli's catalogue, offered and player commands and compares what they print with the
 * shipped catalogue, then checks how unusable arguments are refused. The JSON commands go through
 * RunJson, which expects status 0 and an empty error stream before the parsed document is looked
 * at; player and the refusals compare the raw output. List sizes and row positions mostly come
 * from the shipped catalogue's helpers, while selected records are written out here in full.
 * Whether a row is new depends on time and zone, so each run gets a TZ setting, and the tests that
 * expect particular new rows or colours also pass --now.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunCli.h"
#include "tests/support/ShippedCatalogue.h"

namespace norvel::test {
namespace {

using nlohmann::json;

// Heading rows share this id, so it cannot pick out one heading; the tests below find a particular
// one by its position, through HeadingAbove.
constexpr int kHeading = 65535;
// Red sits in the lowest byte of textColour: 255 is 0x0000FF, which would be blue if read as
// 0xRRGGBB.
constexpr int kRed = 255;
// In decimal this is 8421504, the number written in the expected JSON for the headings.
constexpr int kGrey = 0x808080;

// A zone without daylight saving, so that "new" is decided the same on every machine.
const std::vector<std::string> kUtc{"TZ=UTC0"};
// A POSIX rule, which needs no zone database. The sign counts westwards, so CET-1 is one hour
// ahead of UTC; summer time runs from the last Sunday of March to the last Sunday of October at
// 3:00.
const std::vector<std::string> kCentralEurope{"TZ=CET-1CEST,M3.5.0,M10.5.0/3"};

// The checks here are EXPECTs, because ASSERT cannot be used in a function that returns a value.
// The caller therefore goes on after a failure. Parsing without exceptions yields a discarded
// value for bad JSON, so the start of the output can be shown in the message.
json RunJson(const std::vector<std::string>& args, const std::vector<std::string>& environment = kUtc) {
    const CliResult r = RunCli(args, environment);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json document = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << r.out.substr(0, 200);
    return document;
}

// A set ignores the order of the fields, so comparing it with an expected set catches missing and
// additional names but leaves the printed order free.
std::set<std::string> Keys(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.insert(key);
    }
    return keys;
}

// The ids of the rows that are new at `now` among those added by then; a row dated after `now` is new
// as well, whichever row that is.
std::set<int> NewAmongAddedBy(const json& rows, const std::string& now) {
    std::set<int> result;
    for (const json& row : rows) {
        // Comparing the texts compares the times, because the format has a fixed width and runs
        // from year to second. "2018-10-17 12:00:00" sorts after "2018-07-12 12:00:00" at the
        // first digit of the month, so that row is left out at the July time.
        if (row.at("isNew").get<bool>() && row.at("addedOn").get<std::string>() <= now) {
            result.insert(row.at("id").get<int>());
        }
    }
    return result;
}

// Every row's, and how many there are.
std::size_t NewRows(const json& rows) {
    return static_cast<std::size_t>(
        std::ranges::count_if(rows, [](const json& row) { return row.at("isNew").get<bool>(); }));
}

// The offered lists' sizes for the trip type `id` as the shipped catalogue's facts give them.
std::size_t Offered(const ShippedTable& table, std::int32_t tripId) {
    // The sizes are stored by the trip type's position, not by its id: the program lists the ids
    // as 4, 1, 5, 2, 3. The id must be in the list, since an unknown one gives the position past
    // its end.
    const auto at = std::ranges::find(kTripIdsInTableOrder, tripId);
    return static_cast<std::size_t>(
        table.offered.at(static_cast<std::size_t>(at - kTripIdsInTableOrder.begin())));
}
// The headings are part of the size that Offered gives, not an addition to it. The count stays an
// int to match Headings.
int OfferedHeadings(const ShippedTable& table, std::int32_t tripId) {
    const auto at = std::ranges::find(kTripIdsInTableOrder, tripId);
    return table.offeredHeadings.at(static_cast<std::size_t>(at - kTripIdsInTableOrder.begin()));
}
// Same lookup by position for the key kits, for which the tests compare the list size alone.
std::size_t OfferedKits(std::int32_t tripId) {
    const auto at = std::ranges::find(kTripIdsInTableOrder, tripId);
    return static_cast<std::size_t>(
        kShippedKeyKits.offered.at(static_cast<std::size_t>(at - kTripIdsInTableOrder.begin())));
}

// Offered items have no isHeading field, so the id is what tells a heading from a choice here.
int Headings(const json& items) {
    return static_cast<int>(
        std::ranges::count_if(items, [](const json& item) { return item.at("id").get<int>() == kHeading; }));
}

// Checks the shape of the whole document: names, counts and types in every row. The values of
// chosen rows are left to the next test.
TEST(CatalogueCommand, ListsEveryRowOfTheFourTablesWithAllFields) {
    const json doc = RunJson({"catalogue"});
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(Keys(doc), (std::set<std::string>{"tripTypes", "keyKits", "vehicles", "navigation"}));

    struct Table {
        const char* name;
        int rows;
        std::set<std::string> keys;
    };
    const Table tables[] = {
        {"tripTypes", kShippedTripTypes, {"row", "id", "name", "vehicleMask", "deviceMask"}},
        {"keyKits", kShippedKeyKits.rows, {"row", "id", "name", "nameEn", "keyCode", "tripMask"}},
        {"vehicles",
         kShippedVehicles.rows,
         {"row", "id", "baseId", "name", "themeName", "profileName", "vehicleClass", "dataSet", "themeFlags",
          "addedOn", "isHeading", "isNew"}},
        {"navigation",
         kShippedNavigation.rows,
         {"row", "id", "baseId", "name", "platform", "cpu", "link", "comPort", "themeVariant", "vehicleMask",
          "tripMask", "addedOn", "isHeading", "isNew"}},
    };
    const std::regex dateTime(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
    for (const Table& table : tables) {
        SCOPED_TRACE(table.name);
        const json& rows = doc.at(table.name);
        // These two are ASSERTs because the loop below indexes the rows; with a wrong type or
        // count its messages would be of no use.
        ASSERT_TRUE(rows.is_array());
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(table.rows));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const json& row = rows[i];
            EXPECT_EQ(Keys(row), table.keys) << "row " << i;
            // The printed row number equals the position in the array. The tests below rely on
            // this when they use a row number as an index.
            EXPECT_EQ(row.at("row"), i);
            for (const auto& [key, value] : row.items()) {
                // The field's name decides the expected type, and a name not listed here must be
                // an integer. A new text or boolean field therefore has to be added to one of
                // these conditions as well as to the key sets above.
                if (key == "name" || key == "nameEn" || key == "themeName" || key == "profileName" ||
                    key == "addedOn") {
                    EXPECT_TRUE(value.is_string()) << key;
                } else if (key == "isHeading" || key == "isNew") {
                    EXPECT_TRUE(value.is_boolean()) << key;
                } else {
                    EXPECT_TRUE(value.is_number_integer()) << key;
                }
            }
            // Only vehicles and navigation have dates, and the same two tables have isHeading. The
            // flag must agree with the id in both directions.
            if (row.contains("addedOn")) {
                EXPECT_TRUE(std::regex_match(row.at("addedOn").get<std::string>(), dateTime))
                    << row.at("addedOn");
                EXPECT_EQ(row.at("isHeading").get<bool>(), row.at("id") == kHeading);
            }
        }
    }
    // The loop proves that flag and id agree within a row; these counts prove that the right
    // number of headings is there.
    EXPECT_EQ(std::ranges::count_if(doc.at("vehicles"),
                                    [](const json& r) { return r.at("isHeading").get<bool>(); }),
              kShippedVehicles.headings);
    EXPECT_EQ(std::ranges::count_if(doc.at("navigation"),
                                    [](const json& r) { return r.at("isHeading").get<bool>(); }),
              kShippedNavigation.headings);
}

// The time is fixed because the expected records include isNew. At this moment device 8448 is
// still new, while the other rows compared here are not.
TEST(CatalogueCommand, RowsCarryTheirRecordFields) {
    const json doc = RunJson({"catalogue", "--now", "2019-04-15 12:00:00"});
    struct Case {
        const char* table;
        int row;
        // JSON without "row", which is filled in from the field above before comparing.
        const char* expected;
    };
    // The raw strings need the delimiter j: several names end in a parenthesis followed by a
    // quotation mark, which would close a plain raw string in the middle of the record.
    const Case cases[] = {
        {"tripTypes", TripRow(1),
         R"j({"id": 1, "name": "Norvel 1.0, 2.0, v3  /  Norvel TFT (노르벨 TFT)", "vehicleMask": 127,
             "deviceMask": 23})j"},
        {"keyKits", KitRow(20),
         R"j({"id": 20, "name": "재영 카니발 3세대 마감재", "nameEn": "JY - TFT 4G", "keyCode": 16,
             "tripMask": 16})j"},
        {"vehicles", HeadingAbove(Vehicles(), 2, 3),
         R"j({"id": 65535, "baseId": 65535, "name": "=====================================================",
             "themeName": "", "profileName": "", "vehicleClass": 511, "dataSet": 65535, "themeFlags": 65535,
             "addedOn": "2000-01-01 12:00:00", "isHeading": true, "isNew": false})j"},
        {"vehicles", VehicleRow(72),
         R"j({"id": 72, "baseId": 52, "name": "현대 더 뉴 i40 2015", "themeName": "LF", "profileName": "LF",
             "vehicleClass": 2, "dataSet": 3, "themeFlags": 2, "addedOn": "2000-01-01 12:00:00",
             "isHeading": false, "isNew": false})j"},
        {"vehicles", VehicleRow(85),
         R"j({"id": 85, "baseId": 83, "name": "쌍용 코란도 스포츠 KALOSNET(No CD, 2012년식 이상)",
             "themeName": "SYKS", "profileName": "SYKS-2014", "vehicleClass": 128, "dataSet": 9, "themeFlags": 1,
             "addedOn": "2015-09-30 12:00:00", "isHeading": false, "isNew": false})j"},
        {"navigation", NavigationRow(775),
         R"j({"id": 775, "baseId": 775, "name": "에스오씨 JOY B3 8\" 3D MAP (TTL) - 전용젠더필요",
             "platform": 5, "cpu": 0, "link": 1, "comPort": 1, "themeVariant": 0, "vehicleMask": 503,
             "tripMask": 2, "addedOn": "2000-01-01 12:00:00", "isHeading": false, "isNew": false})j"},
        {"navigation", NavigationRow(4872),
         R"j({"id": 4872, "baseId": 4872, "name": "블루버드 BN8080S(232) - 옵션케이블 필요",
             "platform": 2, "cpu": 0, "link": 1, "comPort": 3, "themeVariant": 0, "vehicleMask": 439,
             "tripMask": 2, "addedOn": "2017-11-03 11:00:00", "isHeading": false, "isNew": false})j"},
        {"navigation", HeadingAbove(NavigationDevices(), 8448, 4),
         R"j({"id": 65535, "baseId": 65535, "name": "", "platform": 65535, "cpu": 65535,
             "link": 65535, "comPort": 0, "themeVariant": 65535, "vehicleMask": 1023, "tripMask": 19,
             "addedOn": "2000-01-01 12:00:00", "isHeading": true, "isNew": false})j"},
        {"navigation", NavigationRow(8448),
         R"j({"id": 8448, "baseId": 8448, "name": "태을 TU200 7인치/8인치 (TTL) - 전용젠더필요",
             "platform": 2, "cpu": 0, "link": 1, "comPort": 1, "themeVariant": 0, "vehicleMask": 1023,
             "tripMask": 17, "addedOn": "2018-10-17 12:00:00", "isHeading": false, "isNew": true})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " row " + std::to_string(c.row));
        json expected = json::parse(c.expected);
        // The position is looked up in the shipped table, so it is added here and the literals
        // stay valid when rows move.
        expected["row"] = c.row;
        // Whole objects are compared, so a field too many fails just as a wrong value does.
        EXPECT_EQ(doc.at(c.table).at(c.row), expected);
    }
}

// Device 8448 is dated 2018-10-17 12:00:00. Exactly 180 days later, at 2019-04-15 12:00:00, it is
// still new; one second later it is not. The cases for Central Europe give the same answers
// because both the date and the given time are read as local time.
TEST(CatalogueCommand, NowDecidesWhichRowsAreNewInLocalTime) {
    struct Case {
        std::vector<std::string> zone;
        const char* now;
        // Only rows dated up to the given time belong here; NewAmongAddedBy drops the later ones,
        // which are new too and would otherwise have to be listed.
        std::set<int> newNavigationIds;
    };
    const Case cases[] = {
        {kUtc, "2019-04-15 12:00:00", {8448}},
        {kUtc, "2019-04-15 12:00:01", {}},
        {kUtc, "2019-04-16 00:00:00", {}},
        {kUtc, "2018-07-12 12:00:00", {8195, 8196, 6145}},
        {kCentralEurope, "2019-04-15 12:00:00", {8448}},
        {kCentralEurope, "2019-04-15 12:00:01", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone.front() + " " + c.now);
        const json doc = RunJson({"catalogue", "--now", c.now}, c.zone);
        EXPECT_EQ(NewAmongAddedBy(doc.at("navigation"), c.now), c.newNavigationIds);
        // No vehicle dated up to these times is recent enough to be new at any of them.
        EXPECT_EQ(NewAmongAddedBy(doc.at("vehicles"), c.now), std::set<int>{});
    }

    // A row dated later than `now` is new as well: 2018-10-17 on 2018-07-12.
    const json july = RunJson({"catalogue", "--now", "2018-07-12 12:00:00"});
    EXPECT_TRUE(july.at("navigation").at(NavigationRow(8448)).at("isNew").get<bool>());

    // On the day the undated rows carry, every row is new, the headings included.
    const json start = RunJson({"catalogue", "--now", "2000-01-01 12:00:00"});
    // A row dated exactly at the given time counts as new, and so does a later one, so the number
    // of new rows must equal the size of the table.
    EXPECT_EQ(NewRows(start.at("vehicles")), static_cast<std::size_t>(kShippedVehicles.rows));
    EXPECT_EQ(NewRows(start.at("navigation")), static_cast<std::size_t>(kShippedNavigation.rows));
}

// The dates fall on both sides of the clock change: January and early November are in winter time,
// June and 17 October in summer time. A conversion with one fixed offset would show one of the
// groups an hour off.
TEST(CatalogueCommand, DatesAreShownAsTheLocalCalendarTimesInAnyZone) {
    const json doc = RunJson({"catalogue"}, kCentralEurope);
    EXPECT_EQ(doc.at("vehicles").at(VehicleRow(2)).at("addedOn"), "2000-01-01 12:00:00");
    EXPECT_EQ(doc.at("vehicles").at(VehicleRow(75)).at("addedOn"), "2015-06-30 12:00:00");
    EXPECT_EQ(doc.at("navigation").at(NavigationRow(789)).at("addedOn"), "2000-10-31 12:00:00");
    EXPECT_EQ(doc.at("navigation").at(NavigationRow(4872)).at("addedOn"), "2017-11-03 11:00:00");
    EXPECT_EQ(doc.at("navigation").at(NavigationRow(8448)).at("addedOn"), "2018-10-17 12:00:00");
}

// Without --trip the lists are those of trip type 4, as the first case shows by expecting the same
// as the second.
TEST(OfferedCommand, ListsHaveTheShippedSizesForEachChoice) {
    struct Case {
        std::vector<std::string> options;
        std::int32_t trip;  // whose lists are shown
        // Given for each case, unlike the sizes of the vehicle and kit lists, because the chosen
        // vehicle can shorten the device list.
        std::size_t navigation;
        int navigationHeadings;
    };
    const ShippedTable& devices = kShippedNavigation;
    // Vehicle 40 leaves 134 entries, 76 of them headings, so 58 devices to choose from. Vehicle 2
    // under trip type 3 leaves the list at its full size.
    const Case cases[] = {
        {{}, 4, Offered(devices, 4), OfferedHeadings(devices, 4)},
        {{"--trip", "4"}, 4, Offered(devices, 4), OfferedHeadings(devices, 4)},
        {{"--trip", "1"}, 1, Offered(devices, 1), OfferedHeadings(devices, 1)},
        {{"--trip", "5"}, 5, Offered(devices, 5), OfferedHeadings(devices, 5)},
        {{"--trip", "2"}, 2, Offered(devices, 2), OfferedHeadings(devices, 2)},
        {{"--trip", "3"}, 3, Offered(devices, 3), OfferedHeadings(devices, 3)},
        // A TFT model narrows the devices to those for every class.
        {{"--trip", "1", "--vehicle", "40"}, 1, 134, 76},
        {{"--trip", "3", "--vehicle", "2"}, 3, Offered(devices, 3), OfferedHeadings(devices, 3)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"offered"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace;
        for (const std::string& a : args) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const json doc = RunJson(args);
        EXPECT_EQ(Keys(doc), (std::set<std::string>{"tripTypes", "vehicles", "navigation", "keyKits"}));
        EXPECT_EQ(doc.at("tripTypes").size(), static_cast<std::size_t>(kShippedTripTypes));
        // The expected size depends on the trip type alone: choosing a vehicle must not shorten
        // the list it was chosen from.
        EXPECT_EQ(doc.at("vehicles").size(), Offered(kShippedVehicles, c.trip));
        EXPECT_EQ(Headings(doc.at("vehicles")), OfferedHeadings(kShippedVehicles, c.trip));
        EXPECT_EQ(doc.at("navigation").size(), c.navigation);
        EXPECT_EQ(Headings(doc.at("navigation")), c.navigationHeadings);
        EXPECT_EQ(doc.at("keyKits").size(), OfferedKits(c.trip));
    }
}

// Trip type 5 is used because its vehicle list is short enough to compare as a whole: four
// headings and one vehicle.
TEST(OfferedCommand, ItemsCarryRowIdTextBoldAndColour) {
    const json doc = RunJson({"offered", "--trip", "5", "--now", "2016-07-10 12:00:00"});
    const std::set<std::string> itemKeys{"row", "id", "text", "bold", "textColour"};
    for (const char* list : {"tripTypes", "vehicles", "navigation", "keyKits"}) {
        for (const json& item : doc.at(list)) {
            EXPECT_EQ(Keys(item), itemKeys) << list;
            // Printed as the number 1, not as true; the JSON comparison tells the two apart.
            EXPECT_EQ(item.at("bold"), 1) << list;
            if (item.at("id") == kHeading) {
                EXPECT_EQ(item.at("textColour"), kGrey) << list << " " << item.at("row");
            }
        }
    }

    const json& trips = doc.at("tripTypes");
    // The order of the table, which is not the order of the ids. Index 2 holds id 5, whose text is
    // checked below.
    const int tripIds[] = {4, 1, 5, 2, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(trips.at(i).at("row"), i);
        EXPECT_EQ(trips.at(i).at("id"), tripIds[i]);
        EXPECT_EQ(trips.at(i).at("textColour"), 0);
    }
    EXPECT_EQ(trips.at(2).at("text"), "4세대 Norvel TFT");

    // The row numbers are missing here and are added below. Vehicle 94 is red, so it counts as new
    // at the given time.
    json expectedVehicles = json::parse(R"j([
        {"id": 65535, "text": "=====================================================", "bold": 1,
         "textColour": 8421504},
        {"id": 65535, "text": "=====================  기          아  =====================", "bold": 1,
         "textColour": 8421504},
        {"id": 65535, "text": "=====================================================", "bold": 1,
         "textColour": 8421504},
        {"id": 65535, "text": "=====================  기아 TFT(4세대) =====================", "bold": 1,
         "textColour": 8421504},
        {"id": 94, "text": "기아 카니발 2017(4세대 TFT)", "bold": 1, "textColour": 255}
    ])j");
    const std::span<const Vehicle> vehicles = Vehicles();
    // One position for each expected item, in the same order, because the loop joins the two lists
    // by index.
    const int rows[] = {HeadingAbove(vehicles, 0, 3), HeadingAbove(vehicles, 0, 2), HeadingAbove(vehicles, 0),
                        HeadingAbove(vehicles, 94), VehicleRow(94)};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        expectedVehicles[i]["row"] = rows[i];
    }
    EXPECT_EQ(doc.at("vehicles"), expectedVehicles);

    const json& kits = doc.at("keyKits");
    // An ASSERT, as index 18 is read below. The last kit shows that row and id are different
    // things: row 18 has id 20.
    ASSERT_EQ(kits.size(), 19u);
    EXPECT_EQ(kits.at(0), json::parse(R"j({"row": 0, "id": 0, "text": "표준형 (업체 공통 사양)", "bold": 1,
                                          "textColour": 0})j"));
    EXPECT_EQ(kits.at(18),
              json::parse(R"j({"row": 18, "id": 20, "text": "재영 카니발 3세대 마감재", "bold": 1,
                                           "textColour": 0})j"));

    // 아이나비 KP850 / KP850S (USB) was added three days before; 아이나비 KL100 (USB) is undated.
    const json& navigation = doc.at("navigation");
    // Searched by id, because the position in this list depends on which devices are offered.
    const auto kl100 = std::ranges::find_if(navigation, [](const json& item) { return item.at("id") == 13; });
    ASSERT_NE(kl100, navigation.end());
    EXPECT_EQ(kl100->at("textColour"), 0);
    const auto newest =
        std::ranges::find_if(navigation, [](const json& item) { return item.at("id") == 8448; });
    ASSERT_NE(newest, navigation.end());
    // Its date, 2018-10-17, lies after the given time, and a later date counts as new, hence red.
    EXPECT_EQ(newest->at("textColour"), kRed);
}

TEST(PlayerCommand, PrintsSourceTabDestination) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"--trip", "1", "--vehicle", "68", "--navigation", "524"}, "TripCanHG-E5-CNS-02.exe\tTrip.exe\n"},
        {{"--trip", "4", "--vehicle", "59", "--navigation", "2560"},
         "TripCanSm_new-E5-MNSOFT02.exe\tRUXPlayer.exe\n"},
        {{"--trip", "1", "--vehicle", "2", "--navigation", "6"}, "RUXPlayer-ACCheck.exe\tRUXPlayer.exe\n"},
        {{"--trip", "1", "--vehicle", "40", "--navigation", "8192"}, "RUXPlayer-SOC-TFT.exe\tTrip.exe\n"},
        {{"--trip", "5", "--vehicle", "94", "--navigation", "2059"}, "RUXPlayer-E5T-MobiDic.exe\tTrip.exe\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"player"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args, kUtc);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(r.err, "");
    }

    // Platform 15 deploys nothing: the destination is empty.
    const CliResult eraser = RunCli({"player", "--trip", "4", "--vehicle", "2", "--navigation", "267"}, kUtc);
    EXPECT_EQ(eraser.exitStatus, 0) << eraser.err;
    // The tab stays although nothing follows it, so a script can still split the line into two
    // fields. Having no destination is a success, not a refusal.
    EXPECT_TRUE(eraser.out.ends_with(".exe\t\n")) << eraser.out;
    EXPECT_EQ(std::ranges::count(eraser.out, '\n'), 1);
}

TEST(CliArguments, RefusedWithStatusTwoAndOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        // A piece of the message that must appear, so the wording around it may change.
        std::string named;
    };
    // Vehicle 94 exists but belongs to trip type 5, so it is refused for 4, also when 4 is only
    // the default. Headings cannot be chosen although they are in the lists. For player there is
    // no default: leaving out --trip is an error.
    const Case cases[] = {
        {{"offered", "--trip", "4", "--vehicle", "94"}, "vehicle 94 is not offered for trip type 4"},
        {{"offered", "--vehicle", "94"}, "vehicle 94"},
        {{"offered", "--trip", "9"}, "9"},
        {{"offered", "--trip", "1", "--vehicle", std::to_string(kShippedVehicles.highestId + 1)},
         std::to_string(kShippedVehicles.highestId + 1)},
        {{"offered", "--trip", "x"}, "trip"},
        {{"offered", "--trip"}, "trip"},
        {{"offered", "--now", "2019-04-16"}, "now"},
        {{"catalogue", "--now", "2019-13-01 00:00:00"}, "now"},
        {{"catalogue", "--now", "yesterday"}, "now"},
        {{"player", "--trip", "3", "--vehicle", "2", "--navigation", "0"}, "navigation 0"},
        {{"player", "--trip", "4", "--vehicle", "2", "--navigation", "10"}, "navigation 10"},
        {{"player", "--trip", "4", "--vehicle", "65535", "--navigation", "0"}, "vehicle 65535"},
        {{"player", "--trip", "4", "--vehicle", "2", "--navigation", "65535"}, "navigation 65535"},
        {{"player", "--trip", "1", "--vehicle", "2"}, "navigation"},
        {{"player", "--vehicle", "2", "--navigation", "0"}, "trip"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const CliResult r = RunCli(c.args, kUtc);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, "");
        // One line break, and the next check finds it at the end: together they mean exactly one
        // complete line.
        EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace norvel::test
