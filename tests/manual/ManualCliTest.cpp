/*
 * Runs the manual command through RunCli and checks its exit status, the JSON page it prints and
 * its error messages. One test compares a whole page and one the product address; a sweep takes
 * its selections from the catalogue and offered commands, so it follows the lists the program
 * itself gives. The last test covers refused arguments. Each test passes an environment built on
 * its own temporary configuration folder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RunCli.h"
#include "tests/support/TestSupport.h"

namespace norvel::test {
namespace {

using nlohmann::json;

// No settings of the user running the tests leak in.
std::vector<std::string> Environment(const TempDir& config) {
    // Only the path is copied into the strings, so `config` has to outlive every run that uses
    // this environment.
    return {"TZ=UTC0", "XDG_CONFIG_HOME=" + config.path().string()};
}

// Runs manual with the given options and returns the parsed page. The status check is not fatal
// because ASSERT_ macros need a function returning void. Output that is not JSON gives a discarded
// value instead of an exception.
json Manual(const std::vector<std::string>& ids, const std::vector<std::string>& environment) {
    std::vector<std::string> args{"manual"};
    args.insert(args.end(), ids.begin(), ids.end());
    const CliResult r = RunCli(args, environment);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return json::parse(r.out, nullptr, false);
}

TEST(ManualCli, WorkedExample) {
    TempDir config;
    const json page = Manual({"--trip", "4", "--vehicle", "4", "--navigation", "0"}, Environment(config));
    // Lists of name and value pairs become JSON objects here. The whole page is compared, so a key
    // too many or too few fails, while key order does not count. A selection without a product
    // page still has the key, with null.
    const json expected = {
        {"title", "< Norvel 장착 설명서 >"},
        {"vehicleLine", "* 차종 : 현대 아반떼 MD"},
        {"navigationLine", "* 네비게이션 모델 : 아이나비 R1 (USB)"},
        {"wiring", {{"picture", 139}, {"heading", "- 핸들 리모콘 배선 방법"}}},
        {"audioCable", 176},
        {"connection", 168},
        {"setupText", "\n차량에 설치 후 네비게이션을 껐다가 켜주세요."},
        {"notes",
         "* 참고 사항\n최초 설치 후 또는 펌웨어 업그레이드 후 동작시 화면 깨짐 증상이 있을 수 있습니다. "
         "\n차량의 전원을 꺼서 네비게이션을 종료 후 다시 실행하면 정상적으로 동작합니다."},
        {"productPage", nullptr},
    };
    EXPECT_EQ(page, expected);
}

TEST(ManualCli, ProductPageComesFromTheProgramFoldersSettings) {
    TempDir config;
    TempDir app;
    // The base address comes from the folder given with --app-folder, not from the user's
    // configuration folder.
    WriteFile(app / "NorvelSetup.ini", "[Settings]\r\nProductSiteBase=http://127.0.0.1:8080\r\n");
    // Vehicle 75 is a class 0x80 vehicle: board 11, menu 4 for any trip type but 1.
    const json page =
        Manual({"--trip", "4", "--vehicle", "75", "--navigation", "0", "--app-folder", app.path().string()},
               Environment(config));
    // The base stands in front of the path, board 11 goes into com_board_idx and menu 4 into left.
    EXPECT_EQ(page["productPage"],
              "http://127.0.0.1:8080/default/pr_05/product01.php?com_board_basic=read_form&com_board_idx=11"
              "&topmenu=3&left=4&sub=1_1&&com_board_search_code=&com_board_search_value1="
              "&com_board_search_value2=&com_board_page=&");
    EXPECT_EQ(page["wiring"]["picture"], 196);
}

TEST(ManualCli, AcceptsOfferedSelectionsOfEveryTripTypeAndVehicleClass) {
    TempDir config;
    const auto env = Environment(config);
    const std::set<std::string> keys{"title",     "vehicleLine", "navigationLine",
                                     "wiring",    "audioCable",  "connection",
                                     "setupText", "notes",       "productPage"};
    std::map<int, std::uint32_t> vehicleClass;
    const json catalogue = json::parse(RunCli({"catalogue"}, env).out);
    for (const json& v : catalogue["vehicles"]) {
        // Classes are looked up by id later; at() throws for an offered vehicle that the catalogue
        // does not list, which fails the test.
        vehicleClass.emplace(v["id"].get<int>(), v["vehicleClass"].get<std::uint32_t>());
    }
    std::set<std::pair<int, std::uint32_t>> tripAndClass;
    // One vehicle of each class a trip type offers, with the first and the last device offered for it.
    for (int trip = 1; trip <= 5; ++trip) {
        const CliResult listed = RunCli({"offered", "--trip", std::to_string(trip)}, env);
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        std::set<std::uint32_t> classesSeen;
        const json offered = json::parse(listed.out);
        for (const json& vehicle : offered["vehicles"]) {
            const int id = vehicle["id"].get<int>();
            // The order matters: entries with id 65535 are passed over before the class lookup.
            // insert returns false for a class already seen with this trip type, so one vehicle
            // per class is enough.
            if (id == 65535 || !classesSeen.insert(vehicleClass.at(id)).second) {
                continue;
            }
            tripAndClass.emplace(trip, vehicleClass.at(id));
            const std::string vehicleId = std::to_string(id);
            const CliResult navs =
                RunCli({"offered", "--trip", std::to_string(trip), "--vehicle", vehicleId}, env);
            std::vector<int> devices;
            const json navigation = json::parse(navs.out);
            for (const json& item : navigation["navigation"]) {
                if (item["id"] != 65535) {
                    devices.push_back(item["id"].get<int>());
                }
            }
            // Must be fatal, as front() and back() on an empty vector are undefined.
            ASSERT_FALSE(devices.empty()) << "trip " << trip << " vehicle " << vehicleId;
            // With a single device both are the same, and it is simply checked twice.
            for (int device : {devices.front(), devices.back()}) {
                SCOPED_TRACE(testing::Message()
                             << "trip " << trip << " vehicle " << id << " navigation " << device);
                const json page = Manual({"--trip", std::to_string(trip), "--vehicle", vehicleId,
                                          "--navigation", std::to_string(device)},
                                         env);
                std::set<std::string> seen;
                for (const auto& [key, value] : page.items()) {
                    seen.insert(key);
                }
                // Fatal because `page` is const: reading a missing key with [] below would be
                // undefined.
                ASSERT_EQ(seen, keys);
                EXPECT_TRUE(page["wiring"]["picture"].is_number_integer());
                EXPECT_EQ(page["vehicleLine"], "* 차종 : " + vehicle["text"].get<std::string>());
            }
        }
    }
    // Guards against an empty sweep: lists without vehicles would let the loops pass without
    // checking anything.
    EXPECT_GE(tripAndClass.size(), 10u);
}

TEST(ManualCli, RefusesWhatInstallRefuses) {
    TempDir config;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case breaks one rule: a vehicle not offered for the trip type, a missing --navigation,
    // and an option that manual does not take.
    const Case cases[] = {
        {{"manual", "--trip", "4", "--vehicle", "94", "--navigation", "0"},
         "vehicle 94 is not offered for trip type 4"},
        {{"manual", "--trip", "4", "--vehicle", "4"}, "manual needs --trip, --vehicle and --navigation"},
        {{"manual", "--trip", "4", "--vehicle", "4", "--navigation", "0", "--card", "x"},
         "unknown option --card for manual"},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(c.args, Environment(config));
        EXPECT_EQ(r.exitStatus, 2);
        // A refusal prints nothing but its one message line, so a caller reading the JSON never
        // gets part of a page.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + "\n");
    }
}

}  // namespace
}  // namespace norvel::test
