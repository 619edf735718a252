/*
 * Table-driven tests pin the manual's content for a selection: which wiring, audio-cable and
 * connection pictures it gets, its set-up text and its product page. Each table row feeds
 * TestSelection, whose arguments run trip type, vehicle class, vehicle id, navigation id, link,
 * platform, and compares one chooser's answer with literal picture numbers or text. An empty
 * optional in a row means that the step must choose nothing. The later tests put the steps
 * together: they build a selection from catalogue rows, compose a whole page from it and check
 * what a box shows when its own step has no picture.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "catalogue/Catalogue.h"
#include "catalogue/Platform.h"
#include "manual/ManualRules.h"
#include "tests/manual/TestSelection.h"

namespace norvel {
namespace {

using test::TestSelection;

// The headings are compared in full, leading dash and space included, so a change of wording in
// the rules has to be repeated here.
constexpr char kCan[] = "- CAN 배선 방법";
constexpr char kRemote[] = "- 핸들 리모콘 배선 방법";
constexpr char kSpark[] = "- 스파크 트립 젠더";

// A selection can fit both a class row and a vehicle row, so the order of the rules decides. Trip
// 1 with class 0x04 and vehicle 58 gives 161 by its class; the same vehicle in class 0x02 gets
// past the class rows and takes its own picture, 163. Selections without a more specific row end
// at 139 with the remote-control heading.
TEST(ManualRules, WiringPictureFirstMatchingLineWins) {
    struct Case {
        int trip;
        std::uint32_t vehicleClass;
        int vehicleId;
        int picture;
        const char* heading;
    };
    // Pairs of rows that differ in one value show what each rule depends on. Class 0x10 gives 162
    // for trip 1 but 139 for trip 4, and in class 0x80 vehicle 75 gives 196 where vehicle 76 drops
    // to 139.
    const Case cases[] = {
        // Trip type 1: the class rows come before the vehicle rows, whatever the vehicle id.
        {1, 0x04, 58, 161, kCan},
        {1, 0x04, 1, 161, kCan},
        {1, 0x10, 1, 162, kSpark},
        {1, 0x20, 1, 166, kCan},
        {1, 0x40, 1, 139, kRemote},
        {1, 0x02, 58, 163, kRemote},
        {1, 0x02, 63, 139, kRemote},
        {1, 0x01, 75, 139, kRemote},
        {1, 0x01, 4, 139, kRemote},
        // Every other trip type.
        {4, 0x04, 58, 179, kCan},
        {4, 0x20, 1, 181, kCan},
        {4, 0x40, 1, 180, kCan},
        {4, 0x10, 1, 139, kRemote},
        {2, 0x02, 58, 182, kRemote},
        {3, 0x01, 63, 182, kRemote},
        {4, 0x80, 75, 196, kRemote},
        {5, 0x80, 76, 139, kRemote},
        {4, 0x01, 4, 139, kRemote},
    };
    for (const Case& c : cases) {
        // The trace names the failing row, and since the checks below are EXPECTs the remaining
        // rows still run. The class is streamed as a plain integer, so 0x80 reads as 128 in the
        // output.
        SCOPED_TRACE(testing::Message()
                     << "trip " << c.trip << " class " << c.vehicleClass << " vehicle " << c.vehicleId);
        const WiringPicture w = ChooseWiringPicture(TestSelection(c.trip, c.vehicleClass, c.vehicleId));
        EXPECT_EQ(w.picture, c.picture);
        EXPECT_EQ(w.heading, c.heading);
    }
}

// Trip type 1 has its own column and the other types share one. An empty cell is a real
// expectation: class 0x40 has a picture only outside trip 1, class 0x10 only within it.
TEST(ManualRules, AudioCablePictureByClassAndTripType) {
    struct Case {
        std::uint32_t vehicleClass;
        std::optional<int> firstTrip;
        std::optional<int> otherTrips;
    };
    // The last rows guard the matching itself. 0x03 joins the bits of 0x01 and 0x02 yet must give
    // nothing, so a class has to match as a whole value; a bit test would return 140 or 141 for
    // it.
    const Case cases[] = {
        {0x01, 140, 176},
        {0x02, 141, 177},
        {0x04, 159, 178},
        {0x08, 158, std::nullopt},
        {0x10, 160, std::nullopt},
        {0x20, 165, 178},
        {0x40, std::nullopt, 178},
        {0x80, std::nullopt, 197},
        {0x100, 141, 197},
        {0x200, 202, 202},
        {0x400, std::nullopt, std::nullopt},
        {0x0, std::nullopt, std::nullopt},
        {0x03, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.vehicleClass);
        EXPECT_EQ(ChooseAudioCablePicture(TestSelection(1, c.vehicleClass)), c.firstTrip);
        // Types 2 to 5 must agree with one another, so a rule added for just one of them fails
        // here, and the message says which.
        for (int trip : {2, 3, 4, 5}) {
            EXPECT_EQ(ChooseAudioCablePicture(TestSelection(trip, c.vehicleClass)), c.otherTrips)
                << "trip " << trip;
        }
    }
}

// Class 0x08 with trip type 1 is the case in which the device also decides the audio cable. Ids
// without a row of their own, 0 among them, fall back to 158, the value the class table above
// expects.
TEST(ManualRules, AudioCablePictureOfTftVehiclesByNavigationId) {
    struct Case {
        int navigationId;
        int picture;
    };
    // Neighbouring ids mark where a range stops: 4095 gives 158, 4096 and 4098 give 191, and 4099
    // is back at 158. Some ids stand apart from a range, such as 5125, which gives 191 although
    // 5123 and 5124 do not. When a range is changed, move its outside neighbours here too.
    const Case cases[] = {
        {524, 190},  {531, 190},  {533, 190},  {532, 158},  {783, 191},  {787, 191},  {788, 158},
        {789, 191},  {790, 191},  {791, 158},  {1280, 158}, {1281, 191}, {1284, 191}, {1285, 158},
        {1537, 191}, {2059, 191}, {2062, 191}, {2310, 191}, {2311, 191}, {2319, 191}, {2320, 191},
        {2562, 191}, {2563, 191}, {3330, 191}, {3331, 191}, {3841, 191}, {3843, 191}, {3847, 191},
        {3849, 191}, {4095, 158}, {4096, 191}, {4098, 191}, {4099, 158}, {4351, 158}, {4352, 191},
        {4355, 191}, {4356, 158}, {4608, 191}, {5119, 158}, {5120, 191}, {5122, 191}, {5123, 158},
        {5124, 158}, {5125, 191}, {6145, 191}, {6400, 191}, {6401, 191}, {8191, 158}, {8192, 191},
        {8196, 191}, {8197, 158}, {0, 158},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseAudioCablePicture(TestSelection(1, 0x08, 1, c.navigationId)), c.picture)
            << "navigation " << c.navigationId;
        // Outside trip type 1 the class has no audio-cable picture, and no device id may bring one
        // back.
        EXPECT_EQ(ChooseAudioCablePicture(TestSelection(4, 0x08, 1, c.navigationId)), std::nullopt);
    }
}

// The link is settled before the device: id 775 gives 142 over USB but 152 over serial for trip
// type 1. A serial device that matches no row still gets a picture, 169 for both trip columns,
// whereas an unknown link gets none.
TEST(ManualRules, ConnectionPictureByLinkAndNavigationId) {
    struct Case {
        int link;
        int navigationId;
        std::optional<int> firstTrip;
        std::optional<int> otherTrips;
    };
    // Single ids are cut out of wider runs, so the narrow rows must win over the ranges around
    // them. 793 gives 192 between 792 and 794, which give 150, and 3333 does the same between 3332
    // and 3334. Likewise 775 and 776 have their own picture, while 777 right after them belongs to
    // no row and falls back to 169.
    const Case cases[] = {
        // USB whatever the device; no picture for a link that is neither USB nor serial.
        {0, 775, 142, 168},
        {0, 0, 142, 168},
        {2, 775, std::nullopt, std::nullopt},
        {-1, 0, std::nullopt, std::nullopt},
        // Serial: every row, with the ends of its ranges and the ids just outside them.
        {1, 256, 153, 185},
        {1, 267, 153, 185},
        {1, 257, 169, 169},
        {1, 517, 147, 170},
        {1, 2560, 147, 170},
        {1, 524, 144, 183},
        {1, 1280, 144, 183},
        {1, 1282, 144, 183},
        {1, 1536, 144, 183},
        {1, 1538, 144, 183},
        {1, 1539, 169, 169},
        {1, 3585, 144, 183},
        {1, 4097, 144, 183},
        {1, 771, 169, 169},
        {1, 772, 150, 172},
        {1, 774, 150, 172},
        {1, 775, 152, 167},
        {1, 776, 152, 167},
        {1, 777, 169, 169},
        {1, 778, 150, 172},
        {1, 783, 150, 172},
        {1, 787, 150, 172},
        {1, 788, 169, 169},
        {1, 792, 150, 172},
        {1, 793, 192, 189},
        {1, 794, 150, 172},
        {1, 801, 150, 172},
        {1, 802, 169, 169},
        {1, 3328, 150, 172},
        {1, 3332, 150, 172},
        {1, 3333, 192, 189},
        {1, 3334, 150, 172},
        {1, 3336, 150, 172},
        {1, 8448, 150, 172},
        {1, 3850, 192, 189},
        {1, 3852, 192, 189},
        {1, 1283, 187, 186},
        {1, 1284, 187, 186},
        {1, 4096, 187, 186},
        {1, 4098, 187, 186},
        {1, 4101, 187, 186},
        {1, 5124, 187, 186},
        {1, 8192, 187, 186},
        {1, 8196, 187, 186},
        {1, 8197, 169, 169},
        {1, 2057, 194, 194},
        {1, 4870, 194, 194},
        {1, 4872, 194, 194},
        {1, 4873, 169, 169},
        {1, 2306, 149, 171},
        {1, 2322, 149, 171},
        {1, 2317, 164, 173},
        {1, 3845, 164, 173},
        {1, 2318, 151, 184},
        {1, 2562, 151, 184},
        {1, 2561, 148, 175},
        {1, 4866, 148, 175},
        {1, 2816, 200, 200},
        {1, 4869, 200, 200},
        {1, 3855, 203, 203},
        {1, 5632, 199, 199},
        {1, 5634, 199, 199},
        {1, 5635, 169, 169},
        {1, 0, 169, 169},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "link " << c.link << " navigation " << c.navigationId);
        EXPECT_EQ(ChooseConnectionPicture(TestSelection(1, 0x01, 1, c.navigationId, c.link)), c.firstTrip);
        // Trip type 3 stands in for the types other than 1; class and vehicle stay fixed because
        // this table varies only link, device and trip column.
        EXPECT_EQ(ChooseConnectionPicture(TestSelection(3, 0x01, 1, c.navigationId, c.link)), c.otherTrips);
    }
}

// The platform picks the instruction and, on some platforms, the device id then changes it or adds
// to it. The texts are compared exactly, so the leading line break, spacing and punctuation are
// part of what is expected.
TEST(ManualRules, SetupTextByPlatformAndNavigationId) {
    const std::string offOn = "\n차량에 설치 후 네비게이션을 껐다가 켜주세요.";
    const std::string runNavigation = "\n차량에 설치 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요.";
    const std::string trip22 =
        "\n차량에 설치 후 \"메인 메뉴 -> 설정 -> 옵션설정\" 메뉴에서 'TRIP 사용'이 OFF이면"
        "\n\"메인 메뉴 -> 설정 -> 초기화 -> TRIP 업데이트\"를 눌러주세요."
        "\n차종은 RUX로 선택 후 설치를 눌러주세요.";
    const std::string settingsOn =
        "\n차량에 설치 후 \"메인 메뉴 -> Settings -> 화면설정 -> TRIP 설정 -> ON\"을 체크하세요.";
    struct Case {
        int platform;
        int navigationId;
        std::optional<std::string> text;
    };
    // Added text follows the base text. Platform 2 with device 6400 gets the off-and-on sentence
    // plus a firmware line, while 2310 gets the sentence alone. On platform 22, devices 532 and
    // 536 add a reboot instruction and 534 a firmware line. Device 3585 shows that the platform
    // comes first: it has a text on platform 1 and none on 18.
    const Case cases[] = {
        {0, 0,
         "\n차량에 설치 후 \"네비게이션 메뉴 -> IBox -> 사용자 설치 프로그램 -> 사용자 매뉴얼\"을 실행해 주세요."},
        {2, 2309, settingsOn},
        {2, 2312, settingsOn},
        {20, 2318, settingsOn},
        {2, 2322, settingsOn},
        {20, 2324, settingsOn},
        {2, 2310, offOn},
        {2, 6400, offOn + "\n*펌웨어 OS 1.1.6 버전이상으로 설치 필요*"},
        {20, 6400, offOn + "\n*펌웨어 OS 1.1.6 버전이상으로 설치 필요*"},
        {20, 6401, offOn},
        {5, 802,
         "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후"
         "\n\"메인 메뉴 -> SETUP -> 버전 -> 업데이트\"를 눌러주세요."},
        {5, 803,
         "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후"
         "\n\"메인 메뉴 -> SETUP -> 버전 -> 업데이트\"를 눌러주세요."},
        {5, 804, runNavigation},
        {9, 0,
         "\n차량에 설치 후 \"환경설정 -> TRIP -> 사용함\"을 체크해 주세요. 트립이 바로 실행되지 않는 경우는 네비게이션을 껐다가 켜주세요."},
        {10, 517,
         "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요."},
        {10, 776,
         "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요."},
        {10, 518, runNavigation},
        {13, 0, "\n차량에 설치 후 네비게이션을 2회 껐다가 켜주세요."},
        {15, 0,
         "\n차량에 설치 후 네비게이션을 껐다가 켜주세요. 그 다음에 에러제거용이 아닌 정상적인 설치를 선택해서 재설치 해주세요."},
        {16, 0, "\n차량에 설치 후 \"메인 메뉴 -> GPS\"를 실행해 주세요."},
        {19, 531,
         "\n차량에 설치 후 \"메인 메뉴 -> APPs -> 환경설정 -> 옵션설정 -> 다음 화면 -> TRIP -> ON\"을 체크하신 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요."},
        {19, 527,
         "\n차량에 설치 후 \"메인 메뉴 -> 환경설정 -> 옵션설정 -> 다음 화면 -> TRIP -> ON\"을 체크하신 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요."},
        {19, 528, runNavigation},
        {21, 0,
         "\n차량에 설치 후 차량 선택 화면에서 K5를 선택해주세요.설치화면이 나오지 않는다면 \"설정 -> 시스템 초기화\"에서 \"백업 안 함\"을 선택한 후 초기화 해주세요."},
        {22, 533, trip22},
        {22, 534, trip22 + "\n*펌웨어 OS_170704 버전이상으로 설치필요*"},
        {22, 532,
         trip22 +
             "\n'TRIP 사용'이 ON이면 OFF로 선택 후 재부팅해서\n\"메인 메뉴 -> 설정 -> 초기화 -> TRIP 업데이트\"를 눌러주세요."},
        {22, 536,
         trip22 +
             "\n'TRIP 사용'이 ON이면 OFF로 선택 후 재부팅해서\n\"메인 메뉴 -> 설정 -> 초기화 -> TRIP 업데이트\"를 눌러주세요."},
        {1, 3585, offOn + " 집중키의 MAP/DMB 기능은 Basic Mode 화면에서만 동작합니다."},
        {3, 0, offOn},
        {7, 0, offOn},
        {8, 0, offOn},
        {11, 0, offOn},
        {12, 0, offOn},
        {14, 0, offOn},
        {17, 0, offOn},
        // Platforms without a layout in the catalogue: no device of theirs is installed for.
        {4, 0, std::nullopt},
        {6, 0, std::nullopt},
        {18, 3585, std::nullopt},
        {23, 0, std::nullopt},
        {-1, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform " << c.platform << " navigation " << c.navigationId);
        EXPECT_EQ(ComposeSetupText(TestSelection(4, 0x01, 1, c.navigationId, 0, c.platform)), c.text);
    }
}

// A platform layout added to the catalogue without its case in the set-up text would leave every
// device of it without an instruction: each layout has its text for each of its devices, unless it
// is named here as one that has none.
TEST(ManualRules, EveryPlatformLayoutHasItsSetupText) {
    // To exempt a layout, put its platform number here; while the set is empty, every layout has
    // to pass both checks below.
    const std::set<int> withoutSetupText{};
    for (const PlatformLayout& layout : PlatformLayouts()) {
        const int platform = static_cast<int>(layout.platform);
        if (withoutSetupText.contains(platform)) {
            continue;
        }
        bool anyDevice = false;
        for (const Navigation& device : NavigationDevices()) {
            // Heading rows sit in the same table as the devices but cannot be installed for, so
            // they neither need a text nor count as a device.
            if (device.platform == platform && !IsHeading(device)) {
                anyDevice = true;
                // Only the presence of a text is checked, using the device's own link and id; the
                // wording is the job of the table test above. As the check is not fatal, one run
                // lists every device that lacks a text.
                EXPECT_TRUE(ComposeSetupText(TestSelection(4, 0x01, 1, device.id, device.link, platform)))
                    << "platform " << platform << " navigation " << device.id;
            }
        }
        // Without this check a layout that no device refers to would pass, because the inner loop
        // would have tested nothing.
        EXPECT_TRUE(anyDevice) << "platform " << platform << " has a layout and no device";
    }
}

// Which field matters changes with the trip type. For trip 1 the page hangs on class 0x08 and the
// device id; for the others it hangs on the class and, in classes 0x80 and 0x100, on the vehicle
// id.
TEST(ManualRules, ProductPageFirstMatchingLineWins) {
    struct Case {
        int trip;
        std::uint32_t vehicleClass;
        int vehicleId;
        int navigationId;
        std::optional<ProductPage> page;
    };
    const std::optional<ProductPage> none;
    // The empty rows show that one matching value is not enough: vehicle 75 has a page in class
    // 0x80 with trip 4, but none in class 0x01 or with trip 1. Class 0x200 ignores the vehicle, so
    // ids 1 and 84 lead to the same page. Device 5124 has a page here although its audio-cable
    // picture is the fallback 158, so the two device lists must not be merged.
    const Case cases[] = {
        {1, 0x08, 1, 783, ProductPage{7, 4}},
        {1, 0x08, 1, 524, ProductPage{7, 4}},
        {1, 0x08, 1, 5124, ProductPage{7, 4}},
        {1, 0x08, 1, 8196, ProductPage{7, 4}},
        {1, 0x08, 1, 1280, none},
        {1, 0x08, 1, 0, none},
        {1, 0x80, 75, 783, none},
        {1, 0x200, 1, 0, none},
        {4, 0x80, 75, 0, ProductPage{11, 4}},
        {2, 0x80, 82, 0, ProductPage{13, 4}},
        {3, 0x80, 83, 0, ProductPage{14, 4}},
        {4, 0x100, 84, 0, ProductPage{12, 1}},
        {5, 0x100, 90, 0, ProductPage{15, 1}},
        {4, 0x100, 85, 0, none},
        {4, 0x200, 1, 0, ProductPage{16, 1}},
        {4, 0x200, 84, 0, ProductPage{16, 1}},
        {4, 0x08, 1, 783, none},
        {4, 0x01, 75, 0, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trip " << c.trip << " class " << c.vehicleClass << " vehicle "
                                        << c.vehicleId << " navigation " << c.navigationId);
        EXPECT_EQ(ChooseProductPage(TestSelection(c.trip, c.vehicleClass, c.vehicleId, c.navigationId)),
                  c.page);
    }
}

TEST(ManualRules, ProductPageAddressKeepsTheSitesDoubledAndTrailingAmpersands) {
    // The first number of the ProductPage becomes com_board_idx and the second becomes left, so
    // {11, 4} yields idx=11 and left=4. The doubled and the final ampersand are expected
    // literally; tidying the query would fail the test.
    const std::string tail =
        "/default/pr_05/product01.php?com_board_basic=read_form&com_board_idx=11&topmenu=3&left=4"
        "&sub=1_1&&com_board_search_code=&com_board_search_value1=&com_board_search_value2=&com_board_page=&";
    EXPECT_EQ(ProductPageUrl("http://shop.example", ProductPage{11, 4}), "http://shop.example" + tail);
    // A base written with a trailing slash does not double the path's own.
    EXPECT_EQ(ProductPageUrl("http://shop.example/", ProductPage{11, 4}), "http://shop.example" + tail);
}

// Follows one real selection, trip type 4, vehicle 4 and device 0, from the catalogue rows to the
// finished page, so it also breaks when catalogue data changes and not only when a rule does.
TEST(ManualRules, WorkedExampleFromTheCatalogue) {
    const auto trip = FindRowById(TripTypes(), 4);
    const auto vehicle = FindRowById(Vehicles(), 4);
    const auto navigation = FindRowById(NavigationDevices(), 0);
    // Must stop the test on failure, because the lookups return optional row indices that are
    // dereferenced right below.
    ASSERT_TRUE(trip && vehicle && navigation);
    const ManualSelection s =
        MakeManualSelection(TripTypes()[*trip], Vehicles()[*vehicle], NavigationDevices()[*navigation]);
    EXPECT_EQ(s.vehicleName, "현대 아반떼 MD");
    EXPECT_EQ(s.navigationName, "아이나비 R1 (USB)");
    EXPECT_EQ(s.vehicleClass, VehicleClass::kHyundaiKiaA);
    EXPECT_EQ(s.platform, Platform{1});
    EXPECT_EQ(s.link, 0);

    // The window builds the same selection from its row indices, and none while a row is missing.
    SelectionState state;
    // SelectionState holds row positions in the tables, not ids, hence the looked-up indices and
    // not 4, 4 and 0.
    state.tripRow = *trip;
    state.vehicleRow = *vehicle;
    state.navRow = *navigation;
    const auto fromState = MakeManualSelection(state);
    ASSERT_TRUE(fromState);
    EXPECT_EQ(fromState->vehicleName, s.vehicleName);
    EXPECT_EQ(fromState->navigationId, s.navigationId);
    // Tries both ends, -1 for nothing chosen and one past the last device. The same two values are
    // used for the trip row, which relies on the trip table having no more rows than the device
    // table.
    for (int missing : {-1, static_cast<int>(NavigationDevices().size())}) {
        SelectionState incomplete = state;
        incomplete.navRow = missing;
        EXPECT_FALSE(MakeManualSelection(incomplete));
        incomplete = state;
        incomplete.tripRow = missing;
        EXPECT_FALSE(MakeManualSelection(incomplete));
    }

    const ManualPage page = ComposeManualPage(s);
    EXPECT_EQ(page.title, "< Norvel 장착 설명서 >");
    EXPECT_EQ(page.vehicleLine, "* 차종 : 현대 아반떼 MD");
    EXPECT_EQ(page.navigationLine, "* 네비게이션 모델 : 아이나비 R1 (USB)");
    // These follow from the tables above: no special wiring row leaves 139, class 0x01 outside
    // trip 1 gives cable 176, and link 0 outside trip 1 gives connection 168.
    EXPECT_EQ(page.wiring.picture, 139);
    EXPECT_EQ(page.wiring.heading, "- 핸들 리모콘 배선 방법");
    EXPECT_EQ(page.audioCable, 176);
    EXPECT_EQ(page.connection, 168);
    EXPECT_EQ(page.setupText, "\n차량에 설치 후 네비게이션을 껐다가 켜주세요.");
    EXPECT_EQ(page.notes,
              "* 참고 사항\n최초 설치 후 또는 펌웨어 업그레이드 후 동작시 화면 깨짐 증상이 있을 수 있습니다. "
              "\n차량의 전원을 꺼서 네비게이션을 종료 후 다시 실행하면 정상적으로 동작합니다.");
    // When a step has chosen a picture, its box shows that same picture.
    EXPECT_EQ(page.audioCableShown, 176);
    EXPECT_EQ(page.connectionShown, 168);
}

// The boxes fall back in page order, wiring to audio cable to connection. The chosen values stay
// empty, so a caller can still tell a fallback from a choice.
TEST(ManualRules, ABoxWhoseStepChoosesNothingShowsThePreviousPicture) {
    // Trip type 1 has no audio-cable picture for class 0x40; a link of 2 has no connection picture.
    const ManualPage page = ComposeManualPage(TestSelection(1, 0x40, 1, 0, 2));
    EXPECT_EQ(page.audioCable, std::nullopt);
    EXPECT_EQ(page.connection, std::nullopt);
    // Both later steps are empty here, so the wiring picture 139 carries through two boxes.
    EXPECT_EQ(page.audioCableShown, 139);
    EXPECT_EQ(page.connectionShown, 139);

    const ManualPage serial = ComposeManualPage(TestSelection(4, 0x10, 1, 775, 2));
    EXPECT_EQ(serial.audioCableShown, 139);
    // Here the audio cable has a picture of its own, 176, and link 7 has none, so the connection
    // box repeats 176 and does not reach back to the wiring picture.
    const ManualPage laterStep = ComposeManualPage(TestSelection(4, 0x01, 1, 775, 7));
    EXPECT_EQ(laterStep.connectionShown, 176);
}

}  // namespace
}  // namespace norvel
