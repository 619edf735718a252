/*
 * Compares the shipped catalogue tables with values written out here or held in the test support
 * header. The first tests check row counts, the full trip-type and key-kit lists, and sampled
 * vehicle and navigation rows. The invariant and mask tests then walk whole tables for the rules
 * that tie them together: unique ids, base ids, field ranges, platform layouts and shared mask
 * bits. The last tests cover lookup by id and the 180-day limit of a new row. Sample rows are
 * addressed through a model's id and dates through local time, so neither raw row numbers nor UTC
 * values appear in the expectations.
 */
#include "catalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Platform.h"
#include "catalogue/VehicleClass.h"
#include "tests/support/ShippedCatalogue.h"

namespace norvel {
namespace {

using test::AfterEveryRowIsOld;
using test::HeadingAbove;
using test::kShippedKeyKits;
using test::kShippedNavigation;
using test::kShippedNewest;
using test::kShippedTripTypes;
using test::kShippedVehicles;
using test::NavigationRow;
using test::NewestAddedOn;
using test::NewestIsNew;
using test::VehicleRow;

// Sample rows also put this into unsigned columns inside braces, which the language accepts only
// for a constant that is not negative.
constexpr std::int32_t H = kHeadingId;
// The expected rows hold this text as a string_view, so it has to be an object that outlives them;
// a temporary string in the row would leave the view dangling.
const std::string kSeparator(53, '=');

// A local calendar time with whole hours. The default of 2000-01-01 12:00 lets a row leave its
// date out by naming kOld.
struct Date {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 12;
};
// The date expected of undated models. Every heading must carry it too, which
// ModelRowsStayInTheirFieldRanges checks.
constexpr Date kOld{};

// The row of the sample rows below: the model `id`, or the heading `above` rows above it.
int VRow(std::int32_t id, int above = 0) {
    // The sampled headings all have the same id, so a lookup by id could not tell them apart. They
    // are reached from a model below them instead: VRow(2, 3) is the row three above vehicle 2.
    return above == 0 ? VehicleRow(id) : HeadingAbove(Vehicles(), id, above);
}
// The same addressing for the navigation table. The two tables number their models independently,
// so id 0 is a different model in each.
int NRow(std::int32_t id, int above = 0) {
    return above == 0 ? NavigationRow(id) : HeadingAbove(NavigationDevices(), id, above);
}

// Turns an expected date into the seconds stored in addedOn. The zone of the running process
// applies, so the expectations hold on a machine in any zone as long as the table was converted in
// the same one.
std::int64_t Local(const Date& d) {
    const auto s = LocalTimeToSeconds(d.year, d.month, d.day, d.hour, 0, 0);
    // ASSERT_TRUE cannot be used in a function that returns a value. The failure is recorded here,
    // and the fallback of 0 below avoids reading an empty optional.
    EXPECT_TRUE(s.has_value());
    return s.value_or(0);
}

// Number of UTF-16 code units of a UTF-8 text.
std::size_t Utf16Length(std::string_view utf8) {
    // Steps from lead byte to lead byte, so the text must be well-formed UTF-8. For "A형" the steps
    // are 1 and 3 bytes, which gives 2 units out of 4 bytes.
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // Plain char may be signed. Without the cast a lead byte such as 0xED would be negative,
        // pass the test for < 0x80 and be counted as a single byte.
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Only four-byte sequences encode code points above U+FFFF, and those need a surrogate
        // pair in UTF-16.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The counts include the heading rows, and the headings are then counted on their own. Adding or
// removing a row means changing the numbers in the support header as well.
TEST(CatalogueTables, HaveTheShippedRowAndHeadingCounts) {
    EXPECT_EQ(TripTypes().size(), static_cast<std::size_t>(kShippedTripTypes));
    EXPECT_EQ(KeyKits().size(), static_cast<std::size_t>(kShippedKeyKits.rows));
    EXPECT_EQ(Vehicles().size(), static_cast<std::size_t>(kShippedVehicles.rows));
    EXPECT_EQ(NavigationDevices().size(), static_cast<std::size_t>(kShippedNavigation.rows));
    // Headings stand in the same table as the models, so a model turned into a heading by mistake
    // keeps the total right and shows up only here.
    EXPECT_EQ(std::ranges::count_if(Vehicles(), [](const Vehicle& v) { return IsHeading(v); }),
              kShippedVehicles.headings);
    EXPECT_EQ(std::ranges::count_if(NavigationDevices(), [](const Navigation& n) { return IsHeading(n); }),
              kShippedNavigation.headings);
}

// Compares by position, so a reordered table fails even when its contents are unchanged. The ids
// run 4, 1, 5, 2, 3: a row number is not an id.
TEST(CatalogueTables, TripTypesAreTheFiveModelsInListOrder) {
    struct Expected {
        std::int32_t id;
        std::string_view name;
        std::uint32_t vehicleMask;
        std::uint32_t deviceMask;
    };
    // The masks are sets of bits. 0x1E7 lacks the vehicle bits 0x008, 0x010 and 0x200, while 0x200
    // alone limits trip type 5 to that single class.
    const Expected expected[] = {
        {4, "Norvel E5 (노르벨 E5)", 0x1E7, 0x0F},
        {1, "Norvel 1.0, 2.0, v3  /  Norvel TFT (노르벨 TFT)", 0x07F, 0x17},
        {5, "4세대 Norvel TFT", 0x200, 0x10},
        {2, "SOC 전용 Norvel", 0x1E7, 0x01},
        {3, "현대웰슨 전용 Norvel", 0x1E7, 0x04},
    };
    // Has to stop the test on a mismatch, because the loop indexes the table with the row numbers
    // of the expected list and would run past a shorter table.
    ASSERT_EQ(TripTypes().size(), std::size(expected));
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        SCOPED_TRACE("trip row " + std::to_string(row));
        const TripType& t = TripTypes()[row];
        EXPECT_EQ(t.id, expected[row].id);
        EXPECT_EQ(t.name, expected[row].name);
        EXPECT_EQ(t.vehicleMask, expected[row].vehicleMask);
        EXPECT_EQ(t.deviceMask, expected[row].deviceMask);
    }
}

// Pins the order as well as the values. Ids are neither sorted nor without gaps: kit 19 comes
// second, and no kit has id 4 or 11.
TEST(CatalogueTables, KeyKitsAreTheNineteenKitsInListOrder) {
    struct Expected {
        std::int32_t id;
        std::string_view name;
        std::string_view nameEn;
        std::int32_t keyCode;
        std::uint32_t tripMask;
    };
    // A tripMask of 0x1F holds all five compatibility bits. The last kit has only 0x10, which of
    // the trip types' device masks occurs in 0x17 and 0x10, so it goes with trip types 1 and 5.
    const Expected expected[] = {
        {0, "표준형 (업체 공통 사양)", "Common 1", 2, 0x1F},
        {19, "재영-신표준형2 (No CD 오디오용. 티볼리)", "JY - Common2", 11, 0x1F},
        {1, "(구)표준형 (아미텍, 재영, 하이텍, JJ, 네비원, APEX, 토리노, 기타)", "Common 3", 1, 0x1F},
        {2, "아미텍-A형 (DM/Ray/카렌스 마감재 일체형)", "AmiTech - A Type", 2, 0x1F},
        {3, "아미텍-B형 (MAP/DMB 버튼 없음)", "AmiTech - B Type", 5, 0x1F},
        {14, "아미텍-C형 (3버튼 MAP/DMB 버튼 없음)", "AmiTech - C Type", 9, 0x1F},
        {15, "아미텍-D형 (IDS (FFC & HARNESS))", "AmiTech - D Type", 13, 0x1F},
        {17, "아미텍-E형 (Norvel 전용 Type-1)", "AmiTech - E Type", 15, 0x1F},
        {18, "아미텍-F형 (Norvel 전용 Type-2)", "AmiTech - F Type", 6, 0x1F},
        {13, "재영-신표준형 (F-DATA 모닝 마감재)", "JY - Common", 2, 0x1F},
        {5, "재영-A형 (K5 전용)", "JY - A Type", 4, 0x1F},
        {6, "재영-B형 (스포티지R, i40, 모닝, 카니발, K3 1버튼 전용)", "JY - B Type", 7, 0x1F},
        {7, "재영-C형 (K3 6버튼(I) 전용)", "JY - C Type", 8, 0x1F},
        {8, "재영-D형 (DM 전용 & 8버튼 USB형(MAP/DMB 버튼 없음))", "JY - D Type", 9, 0x1F},
        {10, "재영-E형 (K5, DM 6Key[Jog] 타입)", "JY - E Type", 10, 0x1F},
        {9, "하이텍&JJ -A형 (MD 순정 볼륨 이식형)", "HiTech & JJ - A Type", 3, 0x1F},
        {16, "하이텍&JJ -B형 (Santafe DM)", "HiTech & JJ - B Type", 14, 0x1F},
        {12, "토리노-A형 (뉴카니발, 스포티지R, 뉴쏘렌토R(2013), K3 전용)", "Torino - A Type", 12, 0x1F},
        {20, "재영 카니발 3세대 마감재", "JY - TFT 4G", 16, 0x10},
    };
    ASSERT_EQ(KeyKits().size(), std::size(expected));
    for (std::size_t row = 0; row < std::size(expected); ++row) {
        SCOPED_TRACE("key-kit row " + std::to_string(row));
        const KeyKit& k = KeyKits()[row];
        EXPECT_EQ(k.id, expected[row].id);
        EXPECT_EQ(k.name, expected[row].name);
        EXPECT_EQ(k.nameEn, expected[row].nameEn);
        EXPECT_EQ(k.keyCode, expected[row].keyCode);
        EXPECT_EQ(k.tripMask, expected[row].tripMask);
    }
}

// First and last rows, section titles with their own spacing, the blank spacer, and every row whose
// base id differs from its id.
TEST(CatalogueTables, VehicleSampleRowsCarryTheirShippedValues) {
    // Headings hold kHeadingId in the id, base id, data set and flag columns and leave the theme
    // and profile names empty, but their class mask is a real one and may span several classes.
    struct Expected {
        int row;
        std::int32_t id;
        std::int32_t baseId;
        std::string_view name;
        std::string_view themeName;
        std::string_view profileName;
        std::uint32_t vehicleClass;
        std::int32_t dataSet;
        std::uint32_t themeFlags;
        Date addedOn;
    };
    // clang-format off
    const Expected expected[] = {
        {VRow(2, 3), H, H, kSeparator, "", "", 0x1FF, H, H, kOld},
        {VRow(2, 2), H, H, "=====================  현          대  =====================", "", "", 0x1FF, H, H, kOld},
        {VRow(2, 1), H, H, kSeparator, "", "", 0x1FF, H, H, kOld},
        {VRow(2), 2, 2, "현대 i40 (1CD)", "i40", "i40", 0x001, 2, 3, kOld},
        {VRow(72), 72, 52, "현대 더 뉴 i40 2015", "LF", "LF", 0x002, 3, 2, kOld},
        {VRow(86), 86, 86, "현대 아반떼 AD", "YF-2013", "AllNewTucsonIX-2015", 0x002, 3, 2, {2015, 10, 31, 12}},
        {VRow(77), 77, 65, "현대 싼타페 더 프라임 2016", "DM", "NewAccent-2015", 0x002, 3, 3, {2015, 6, 30, 12}},
        {VRow(74), 74, 51, "현대 그랜드 스타렉스 2015", "GrandStarex", "GrandStarex-2015", 0x001, 2, 2, kOld},
        {VRow(89), 89, 17, "현대 그랜드 스타렉스 2015 (신형)", "K3", "GrandStarex-2016", 0x002, 3, 3, {2015, 11, 30, 12}},
        {VRow(90), 90, 90, "현대 그랜드 스타렉스 2016 컴팩트", "GrandStarex-2016-Van", "GrandStarex-2016-Van", 0x100, 1, 2, {2016, 3, 28, 12}},
        {VRow(40, 1), H, H, "=====================  현  대   T F T  =====================", "", "", 0x008, H, H, kOld},
        {VRow(40), 40, 40, "현대 YF 쏘나타 2013 (TFT)", "TFT2-BLUE", "TFT", 0x008, 5, 1, kOld},
        {VRow(78), 78, 70, "현대 싼타페 DM 2015 5인치(TFT)", "TFT-BLUE", "TFT", 0x008, 5, 1, {2015, 6, 30, 12}},
        {VRow(79), 79, 71, "현대 LF 쏘나타 2015 5인치(TFT)", "TFT2-BLUE", "TFT", 0x008, 5, 1, {2015, 6, 30, 12}},
        {VRow(67), 67, 67, "현대 그랜저 HG 2013 (CAN)", "HG", "HKC", 0x040, 8, 1, kOld},
        {VRow(0, 4), H, H, "", "", "", 0x1FF, H, H, kOld},
        {VRow(0, 2), H, H, "=====================  기          아  =====================", "", "", 0x3FF, H, H, kOld},
        {VRow(0), 0, 0, "기아 올 뉴 모닝", "AllNewMorning", "AllNewMorning", 0x001, 2, 3, kOld},
        {VRow(42, 1), H, H, "======================  기  아   T F T  ======================", "", "", 0x008, H, H, kOld},
        {VRow(50), 50, 50, "*기아 더 뉴 스포티지R 2014 (TFT)", "TFT2-RED", "TFT", 0x008, 5, 1, kOld},
        {VRow(91), 91, 70, "기아 올 뉴 쏘렌토 UM (TFT)", "TFT-BLUE", "TFT", 0x008, 5, 1, {2016, 3, 30, 12}},
        {VRow(76), 76, 70, "기아 올 뉴 카니발 (TFT)", "TFT2-RED", "TFT", 0x008, 5, 1, kOld},
        {VRow(94, 1), H, H, "=====================  기아 TFT(4세대) =====================", "", "", 0x200, H, H, kOld},
        {VRow(94), 94, 94, "기아 카니발 2017(4세대 TFT)", "TFT4-RED", "Canival-2017", 0x200, 5, 1, {2016, 11, 16, 12}},
        {VRow(69), 69, 69, "기아 K7 2013 (CAN)", "K7", "HKC", 0x040, 8, 1, kOld},
        {VRow(33, 2), H, H, "=====================  쉐    보    레  ====================", "", "", 0x004, H, H, kOld},
        {VRow(46), 46, 46, "쉐보레 스파크/아베오/크루즈 (2013 이후)", "Spark", "Spark", 0x010, 6, 1, kOld},
        {VRow(59, 2), H, H, "=====================  르  노  삼  성  =====================", "", "", 0x020, H, H, kOld},
        {VRow(60), 60, 60, "르노삼성 SM3(2013)/QM5(2014)/SM7노바(2014)", "SM", "NewSM52013", 0x020, 7, 1, kOld},
        {VRow(75), 75, 75, "쌍용 티볼리", "SYT", "Tivoli", 0x080, 9, 1, {2015, 6, 30, 12}},
        {VRow(82), 82, 75, "쌍용 뉴 코란도C(2014년식 이상)", "SYKC", "SYKC", 0x080, 9, 1, {2015, 9, 30, 12}},
        {VRow(85), 85, 83, "쌍용 코란도 스포츠 KALOSNET(No CD, 2012년식 이상)", "SYKS", "SYKS-2014", 0x080, 9, 1, {2015, 9, 30, 12}},
    };
    // clang-format on
    for (const Expected& e : expected) {
        // Names the row in each failure message, since the expectations below would otherwise not
        // say which sample they belong to.
        SCOPED_TRACE("vehicle row " + std::to_string(e.row));
        // Guards the indexing below. A negative row becomes a huge number in the cast and is
        // stopped as well. The assertion leaves the whole test, so samples after a bad row are not
        // checked.
        ASSERT_LT(static_cast<std::size_t>(e.row), Vehicles().size());
        const Vehicle& v = Vehicles()[e.row];
        EXPECT_EQ(v.id, e.id);
        EXPECT_EQ(v.baseId, e.baseId);
        EXPECT_EQ(v.name, e.name);
        EXPECT_EQ(v.themeName, e.themeName);
        EXPECT_EQ(v.profileName, e.profileName);
        EXPECT_EQ(v.vehicleClass, e.vehicleClass);
        EXPECT_EQ(v.dataSet, e.dataSet);
        EXPECT_EQ(v.themeFlags, e.themeFlags);
        // Converted when the comparison runs, in the zone the table itself used, rather than
        // stored as a fixed number of seconds.
        EXPECT_EQ(v.addedOn, Local(e.addedOn));
    }
}

TEST(CatalogueTables, NavigationSampleRowsCarryTheirShippedValues) {
    // In headings the columns from platform to themeVariant hold kHeadingId, with the exception of
    // comPort, which is 0. Both masks of a heading carry real bits.
    struct Expected {
        int row;
        std::int32_t id;
        std::int32_t baseId;
        std::string_view name;
        std::int32_t platform;
        std::int32_t cpu;
        std::int32_t link;
        std::int32_t comPort;
        std::int32_t themeVariant;
        std::uint32_t vehicleMask;
        std::uint32_t tripMask;
        Date addedOn;
    };
    // clang-format off
    const Expected expected[] = {
        {NRow(0, 3), H, H, kSeparator, H, H, H, 0, H, 0x1F7, 0x0A, kOld},
        {NRow(0, 2), H, H, "=====================  아  이  나  비  =====================", H, H, H, 0, H, 0x1F7, 0x0A, kOld},
        {NRow(0), 0, 0, "아이나비 R1 (USB)", 1, 0, 0, 9, 0, 0x1F7, 0x02, kOld},
        {NRow(5), 5, 5, "아이나비 ES500 (USB)", 0, 1, 0, 8, 0, 0x1F7, 0x02, kOld},
        {NRow(13), 13, 13, "아이나비 KL100 (USB) - 옵션케이블 필요", 16, 0, 0, 9, 0, 0x1F7, 0x10, kOld},
        {NRow(28), 28, 28, "아이나비 KP850 / KP850S (USB)", 11, 0, 0, 9, 0, 0x1F7, 0x08, {2016, 7, 7, 12}},
        {NRow(25), 25, 14, "아이나비 RS+ 마하 (232) - 네비 펌웨어 업데이트 필수", 11, 0, 1, 9, 0, 0x1F7, 0x08, kOld},
        {NRow(256, 4), H, H, "", H, H, H, 0, H, 0x1F7, 0x02, kOld},
        {NRow(256, 2), H, H, "=====================  파인  드라이브  =====================", H, H, H, 0, H, 0x1F7, 0x02, kOld},
        {NRow(267), 267, 267, "파인 BF500 재설치 후 에러 발생시 에러 제거용 (232)", 15, 0, 1, 9, 1, 0x1F7, 0x02, kOld},
        {NRow(530), 530, 526, "씨앤에스 My Dean RX8500 (TTL) - 전용젠더필요", 19, 0, 1, 4, 0, 0x1F7, 0x02, {2015, 9, 30, 12}},
        {NRow(528), 528, 528, "씨앤에스 My Dean RX300 (TTL) - 전용젠더필요", 19, 0, 1, 4, 1, 0x1F7, 0x02, kOld},
        {NRow(775), 775, 775, "에스오씨 JOY B3 8\" 3D MAP (TTL) - 전용젠더필요", 5, 0, 1, 1, 0, 0x1F7, 0x02, kOld},
        {NRow(776), 776, 776, "에스오씨 JOY B1 8\" 2D MAP (TTL) - 전용젠더필요", 5, 0, 1, 1, 0, 0x1F7, 0x02, kOld},
        {NRow(789), 789, 783, "에스오씨 I-1000 Plus (TTL) - 전용젠더필요", 2, 0, 1, 1, 0, 0x3FF, 0x11, {2000, 10, 31, 12}},
        {NRow(3328, 4), H, H, "", H, H, H, 0, H, 0x3FF, 0x14, kOld},
        {NRow(3333), 3333, 3848, "현대웰슨 W7-300DN Plus(TTL) - 전용젠더필요", 2, 0, 1, 1, 0, 0x1F7, 0x04, {2015, 7, 31, 12}},
        {NRow(8195), 8195, 8195, "만도 AUTOVY AN900 (TTL) - 옵션케이블 필요", 2, 0, 1, 4, 0, 0x3FF, 0x12, {2018, 2, 7, 11}},
        {NRow(3840, 2), H, H, "=====================   S D 시 스 템   =====================", H, H, H, 0, H, 0x3FF, 0x1A, kOld},
        {NRow(3847), 3847, 4096, "SD시스템 모닝스테이션 T-1000 (TTL)", 8, 0, 1, 4, 0, 0x3FF, 0x12, {2015, 6, 30, 12}},
        {NRow(3848), 3848, 3848, "SD시스템 모닝스테이션 N2 NEO(TTL/케이블 6핀형) - 전용젠더필요", 2, 0, 1, 1, 0, 0x1F7, 0x02, {2015, 7, 31, 12}},
        {NRow(3849), 3849, 783, "SD시스템 모닝스테이션 DX800 (TTL) - 전용젠더필요", 2, 0, 1, 1, 0, 0x1F7, 0x02, {2015, 8, 31, 12}},
        {NRow(1538), 1538, 1536, "모비스 BI-8350 (TTL) - 옵션케이블 필요", 21, 0, 1, 4, 0, 0x1F7, 0x02, {2015, 7, 31, 12}},
        {NRow(2564), 2564, 2561, "softman S582V / S591V (펌웨어 1.1.8버전 이상,TTL) - 전용젠더필요", 17, 0, 1, 3, 0, 0x1F7, 0x02, kOld},
        {NRow(2816, 2), H, H, "=====================   에이치엠에스   =====================", H, H, H, 0, H, 0x1F7, 0x02, kOld},
        {NRow(4864), 4864, 2057, "블루버드 CNA-10(232) - 옵션케이블 필요", 2, 0, 1, 3, 0, 0x1B7, 0x02, {2015, 9, 30, 12}},
        {NRow(4872), 4872, 4872, "블루버드 BN8080S(232) - 옵션케이블 필요", 2, 0, 1, 3, 0, 0x1B7, 0x02, {2017, 11, 3, 11}},
        {NRow(5120, 2), H, H, "================   조은아이엔디(제이에스알)   ================", H, H, H, 0, H, 0x3FF, 0x12, kOld},
        {NRow(5120), 5120, 4096, "조은아이엔디 X8000(TTL) - 옵션케이블 필요", 8, 0, 1, 4, 0, 0x3FF, 0x12, {2015, 9, 30, 12}},
        {NRow(8196), 8196, 8196, "재원씨앤씨 IROAD G2 (TTL) - 옵션케이블 필요", 2, 0, 1, 4, 0, 0x3FF, 0x12, {2018, 2, 7, 11}},
        {NRow(6145, 2), H, H, "=====================  미동엔시네마  =====================", H, H, H, 0, H, 0x1F7, 0x12, kOld},
        {NRow(8448, 4), H, H, "", H, H, H, 0, H, 0x3FF, 0x13, kOld},
        {NRow(8448), 8448, 8448, "태을 TU200 7인치/8인치 (TTL) - 전용젠더필요", 2, 0, 1, 1, 0, 0x3FF, 0x11, {2018, 10, 17, 12}},
    };
    // clang-format on
    for (const Expected& e : expected) {
        SCOPED_TRACE("navigation row " + std::to_string(e.row));
        // As for the vehicles, stops the test before a row outside the table is read; the cast
        // turns a negative row into one that is too large.
        ASSERT_LT(static_cast<std::size_t>(e.row), NavigationDevices().size());
        const Navigation& n = NavigationDevices()[e.row];
        EXPECT_EQ(n.id, e.id);
        EXPECT_EQ(n.baseId, e.baseId);
        EXPECT_EQ(n.name, e.name);
        EXPECT_EQ(n.platform, e.platform);
        EXPECT_EQ(n.cpu, e.cpu);
        EXPECT_EQ(n.link, e.link);
        EXPECT_EQ(n.comPort, e.comPort);
        EXPECT_EQ(n.themeVariant, e.themeVariant);
        EXPECT_EQ(n.vehicleMask, e.vehicleMask);
        EXPECT_EQ(n.tripMask, e.tripMask);
        // The hour matters: most dated samples are at 12:00, but some are at 11:00, so comparing
        // the day alone would miss a difference.
        EXPECT_EQ(n.addedOn, Local(e.addedOn));
    }
}

// A model is related when its base id names another model. The vehicles are listed one by one, in
// table order and not sorted by id; for the navigation devices only the number is checked.
TEST(CatalogueTables, RowsWithADifferentBaseIdAreTheRelatedModels) {
    std::vector<std::int32_t> related;
    for (const Vehicle& v : Vehicles()) {
        if (v.baseId != v.id && !IsHeading(v)) {
            related.push_back(v.id);
        }
    }
    EXPECT_EQ(related, (std::vector<std::int32_t>{72, 77, 74, 89, 78, 79, 91, 76, 82, 85}));
    EXPECT_EQ(std::ranges::count_if(NavigationDevices(),
                                    [](const Navigation& n) { return !IsHeading(n) && n.baseId != n.id; }),
              kShippedNavigation.relatedModels);
}

// Row is deduced from the argument, and deduction does not look through conversions, so this
// accepts a std::span but not, say, a vector.
template <typename Row>
void ExpectUniqueIdsAndKnownBaseIds(std::span<const Row> table) {
    // All ids are gathered before any base id is looked up, because a base model may stand below
    // the row that refers to it.
    std::set<std::int32_t> ids;
    for (const Row& row : table) {
        if (!IsHeading(row)) {
            // The second member of the result is false when the id was already in the set, which
            // is how a duplicate is noticed. Headings are left out because they share one id.
            EXPECT_TRUE(ids.insert(row.id).second) << "id " << row.id << " appears twice";
        }
    }
    for (const Row& row : table) {
        if (!IsHeading(row)) {
            // A model that is its own base passes through its own id. For others, such as vehicle
            // 72 with base 52, the base must be a model of the same table and not a heading.
            EXPECT_TRUE(ids.contains(row.baseId)) << "base id " << row.baseId << " of " << row.id;
        }
    }
}

// Ids need to be unique only within their table: vehicle 0 and navigation device 0 both exist.
TEST(CatalogueInvariants, IdsAreUniqueAndBaseIdsNameRowsOfTheSameTable) {
    ExpectUniqueIdsAndKnownBaseIds(Vehicles());
    ExpectUniqueIdsAndKnownBaseIds(NavigationDevices());
    std::set<std::int32_t> tripIds;
    for (const TripType& t : TripTypes()) {
        EXPECT_TRUE(tripIds.insert(t.id).second);
        // Together with the uniqueness above and the five rows checked elsewhere, this range means
        // that each of the ids 1 to 5 is used exactly once.
        EXPECT_GE(t.id, 1);
        EXPECT_LE(t.id, 5);
    }
    std::set<std::int32_t> kitIds;
    for (const KeyKit& k : KeyKits()) {
        EXPECT_TRUE(kitIds.insert(k.id).second);
        EXPECT_GE(k.id, 0);
        // The upper limit is the largest unsigned 16-bit value; navigation ids have the same limit
        // below.
        EXPECT_LE(k.id, 65535);
    }
}

// Checks every row, where the sample tests look at chosen ones. Headings have fixed fillers
// instead of ranges, so each loop handles them first and moves on.
TEST(CatalogueInvariants, ModelRowsStayInTheirFieldRanges) {
    for (const Vehicle& v : Vehicles()) {
        SCOPED_TRACE(std::string(v.name));
        // The limit counts UTF-16 units, not bytes. A Hangul syllable takes three bytes in UTF-8
        // but one unit, so size() would reject names that fit.
        EXPECT_LE(Utf16Length(v.name), 127u);
        EXPECT_LE(Utf16Length(v.themeName), 127u);
        EXPECT_LE(Utf16Length(v.profileName), 127u);
        if (IsHeading(v)) {
            EXPECT_EQ(v.baseId, H);
            EXPECT_EQ(v.dataSet, H);
            // The field is unsigned, so the constant is cast to compare values of the same
            // signedness.
            EXPECT_EQ(v.themeFlags, static_cast<std::uint32_t>(H));
            EXPECT_TRUE(v.themeName.empty());
            EXPECT_TRUE(v.profileName.empty());
            EXPECT_EQ(v.addedOn, Local(kOld));
            continue;
        }
        EXPECT_GE(v.id, 0);
        EXPECT_LE(v.id, kShippedVehicles.highestId);
        // A model belongs to exactly one class. Headings are exempt, as their masks can cover
        // many: 0x1FF has nine bits set and 0x3FF ten.
        EXPECT_EQ(std::popcount(v.vehicleClass), 1) << "class " << v.vehicleClass;
        // The single-bit check alone would accept 0x400. With this limit only the ten bits from
        // 0x001 to 0x200 remain.
        EXPECT_LE(v.vehicleClass, 0x200u);
        EXPECT_GE(v.dataSet, 0);
        EXPECT_LE(v.dataSet, 9);
        // At least one of the two lowest bits must be set and no higher one may be, which leaves
        // 1, 2 and 3.
        EXPECT_GE(v.themeFlags, 1u);
        EXPECT_LE(v.themeFlags, 3u);
        EXPECT_FALSE(v.themeName.empty());
        EXPECT_FALSE(v.profileName.empty());
    }
    // The only masks in use, for headings too. Against the full 0x3FF, 0x1FF lacks bit 0x200,
    // 0x1F7 also lacks 0x008, and 0x1B7 lacks 0x040 on top of that.
    const std::set<std::uint32_t> deviceVehicleMasks{0x1F7, 0x1FF, 0x3FF, 0x1B7};
    for (const Navigation& n : NavigationDevices()) {
        SCOPED_TRACE(std::string(n.name));
        EXPECT_LE(Utf16Length(n.name), 127u);
        EXPECT_TRUE(deviceVehicleMasks.contains(n.vehicleMask));
        if (IsHeading(n)) {
            EXPECT_EQ(n.baseId, H);
            EXPECT_EQ(n.platform, H);
            EXPECT_EQ(n.cpu, H);
            EXPECT_EQ(n.link, H);
            EXPECT_EQ(n.themeVariant, H);
            // Unlike the other number columns of a heading, the port is 0 and not kHeadingId.
            EXPECT_EQ(n.comPort, 0);
            EXPECT_EQ(n.addedOn, Local(kOld));
            continue;
        }
        EXPECT_GE(n.id, 0);
        EXPECT_LE(n.id, 65535);
        EXPECT_GE(n.platform, 0);
        // The range contains gaps: 4 lies inside it but has no layout.
        // RowsUseThePlatformLayoutsAndTheNamedClasses compares the exact set.
        EXPECT_LE(n.platform, 22);
        EXPECT_TRUE(n.cpu == 0 || n.cpu == 1);
        EXPECT_TRUE(n.themeVariant == 0 || n.themeVariant == 1);
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into several macro arguments.
        EXPECT_TRUE((std::set<std::int32_t>{0, 1, 3, 4, 6, 8, 9}.contains(n.comPort)));
        // The connection named in the text agrees with the link.
        const bool usb = n.name.find("USB") != std::string_view::npos;
        // Both "232" and "TTL" count as serial. The search covers the whole name, so a USB device
        // with 232 in its model number would be taken for both kinds and fail below.
        const bool serial =
            n.name.find("232") != std::string_view::npos || n.name.find("TTL") != std::string_view::npos;
        // Two bools differ only when exactly one is true, so a name must mention one kind of
        // connection and not both or neither.
        EXPECT_NE(usb, serial);
        EXPECT_EQ(n.link, usb ? 0 : 1);
    }
    for (const KeyKit& k : KeyKits()) {
        EXPECT_LE(Utf16Length(k.name), 127u);
        EXPECT_LE(Utf16Length(k.nameEn), 127u);
    }
}

// With the excluded kits at the end, leaving them out of a list does not shift the row numbers of
// the kits before them.
TEST(CatalogueInvariants, KitsThatSomeTripTypeExcludesComeLast) {
    // True when at least one trip type does not go with the kit. Kit 20 has mask 0x10 and trip
    // type 4 has device mask 0x0F, which have no bit in common.
    auto excluded = [](const KeyKit& k) {
        return std::ranges::any_of(TripTypes(),
                                   [&](const TripType& t) { return !MasksMatch(k.tripMask, t.deviceMask); });
    };
    const auto firstExcluded = std::ranges::find_if(KeyKits(), excluded);
    // From the first excluded kit onwards every kit must be excluded, so no generally usable kit
    // may follow one. Comparing iterators from separate KeyKits() calls relies on each call
    // viewing the same table.
    EXPECT_TRUE(std::all_of(firstExcluded, KeyKits().end(), excluded));
    // The check above also passes on an empty range, so this one proves that an excluded kit
    // exists. It must come before the iterator is dereferenced.
    ASSERT_NE(firstExcluded, KeyKits().end());
    EXPECT_EQ(firstExcluded->id, 20);
    EXPECT_EQ(FindRowById(KeyKits(), 19), 1);
}

// Tests each class bit from both sides: how many models have it, and which trip types accept it.
TEST(CatalogueMasks, VehicleClassBitsAreCarriedByTheShippedModels) {
    struct Expected {
        std::uint32_t bit;
        std::set<std::int32_t> tripIds;
    };
    // The position in this list is also the index into modelsOfClass, so the bits must stay in
    // ascending order. For 0x080, 0x1E7 contains the bit while 0x07F and 0x200 do not, which
    // leaves trip types 4, 2 and 3.
    const Expected expected[] = {
        {0x001, {4, 1, 2, 3}}, {0x002, {4, 1, 2, 3}}, {0x004, {4, 1, 2, 3}}, {0x008, {1}},       {0x010, {1}},
        {0x020, {4, 1, 2, 3}}, {0x040, {4, 1, 2, 3}}, {0x080, {4, 2, 3}},    {0x100, {4, 2, 3}}, {0x200, {5}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE("class bit " + std::to_string(e.bit));
        // Headings are skipped because one heading mask can contain several class bits and would
        // be counted under each.
        EXPECT_EQ(std::ranges::count_if(
                      Vehicles(),
                      [&](const Vehicle& v) { return !IsHeading(v) && MasksMatch(v.vehicleClass, e.bit); }),
                  kShippedVehicles.modelsOfClass.at(i));
        // Collected in a set, so the order of the trip table does not affect the comparison.
        std::set<std::int32_t> tripIds;
        for (const TripType& t : TripTypes()) {
            if (MasksMatch(t.vehicleMask, e.bit)) {
                tripIds.insert(t.id);
            }
        }
        EXPECT_EQ(tripIds, e.tripIds);
    }
}

// The platforms the rows use are exactly those with a layout, one layout each; every model is of
// one of the named classes.
TEST(CatalogueInvariants, RowsUseThePlatformLayoutsAndTheNamedClasses) {
    std::set<std::int32_t> used;
    for (const Navigation& n : NavigationDevices()) {
        if (!IsHeading(n)) {
            used.insert(n.platform);
        }
    }
    std::set<std::int32_t> laidOut;
    for (const PlatformLayout& layout : PlatformLayouts()) {
        // Inserting fails for a platform already seen, so two layouts for one platform are
        // reported here.
        EXPECT_TRUE(laidOut.insert(static_cast<std::int32_t>(layout.platform)).second)
            << "platform " << static_cast<std::int32_t>(layout.platform) << " twice";
        // Compares addresses, not contents: the lookup must return the very entry of the table,
        // not a copy or another entry for the same platform.
        EXPECT_EQ(FindPlatformLayout(layout.platform), &layout);
    }
    // Equality works in both directions. A device on a platform without a layout fails, and so
    // does a layout that no device uses.
    EXPECT_EQ(used, laidOut);
    // A number without a layout gives a null pointer, which callers have to expect.
    EXPECT_EQ(FindPlatformLayout(Platform{4}), nullptr);

    const std::set<VehicleClass> named = {
        VehicleClass::kHyundaiKiaA, VehicleClass::kHyundaiKiaB,    VehicleClass::kChevrolet,
        VehicleClass::kTft,         VehicleClass::kChevroletSpark, VehicleClass::kRenaultSamsung,
        VehicleClass::kCan,         VehicleClass::kSsangYong,      VehicleClass::kCompact,
        VehicleClass::kTft4,
    };
    for (const Vehicle& v : Vehicles()) {
        if (!IsHeading(v)) {
            // A new class bit needs a named enumerator and an entry in the set above before a
            // model may use it.
            EXPECT_TRUE(named.contains(ClassOf(v))) << "vehicle " << v.id;
        }
    }
}

// The read-back tries trip folders by this number, so one folder has one number and no two folders
// share one (which of them would win would be left to the table's order).
TEST(CatalogueInvariants, EachTripFolderHasItsOwnReadBackOrder) {
    // Two maps check the pairing from both ends: orderOf catches a folder with two numbers,
    // folderOf a number with two folders. Platforms may share a folder if they also share its
    // number.
    std::map<std::string_view, int> orderOf;
    std::map<int, std::string_view> folderOf;
    for (const PlatformLayout& layout : PlatformLayouts()) {
        SCOPED_TRACE(static_cast<std::int32_t>(layout.platform));
        EXPECT_GT(layout.readBackOrder, 0);
        // emplace keeps an existing entry and returns it, so order->second is the number first
        // seen for the folder. If a folder came with 1 and later with 2, the entry would still
        // hold 1 and the next line would fail.
        const auto [order, newFolder] = orderOf.emplace(layout.tripFolder, layout.readBackOrder);
        EXPECT_EQ(order->second, layout.readBackOrder) << layout.tripFolder;
        const auto [folder, newOrder] = folderOf.emplace(layout.readBackOrder, layout.tripFolder);
        EXPECT_EQ(folder->second, layout.tripFolder) << layout.readBackOrder;
    }
}

// The counterpart of the class bit test for the masks that link trip types with navigation devices
// and key kits.
TEST(CatalogueMasks, CompatibilityBitsAreCarriedByTheShippedDevicesAndKits) {
    struct Expected {
        std::uint32_t bit;
        std::set<std::int32_t> tripIds;
    };
    // The position is also the index into both withCompatibility arrays. Bit 0x08 is found only in
    // the device mask 0x0F of trip type 4; bit 0x10 is found in 0x17 and 0x10, the masks of trip
    // types 1 and 5.
    const Expected expected[] = {
        {0x01, {4, 1, 2}}, {0x02, {4, 1}}, {0x04, {4, 1, 3}}, {0x08, {4}}, {0x10, {1, 5}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE("compatibility bit " + std::to_string(e.bit));
        std::set<std::int32_t> tripIds;
        for (const TripType& t : TripTypes()) {
            if (MasksMatch(t.deviceMask, e.bit)) {
                tripIds.insert(t.id);
            }
        }
        EXPECT_EQ(tripIds, e.tripIds);
        EXPECT_EQ(std::ranges::count_if(
                      NavigationDevices(),
                      [&](const Navigation& n) { return !IsHeading(n) && MasksMatch(n.tripMask, e.bit); }),
                  kShippedNavigation.withCompatibility.at(i));
        // Key kits have no headings to filter out. By the list above, 18 kits carry each of the
        // four lower bits, and all 19 carry 0x10.
        EXPECT_EQ(
            std::ranges::count_if(KeyKits(), [&](const KeyKit& k) { return MasksMatch(k.tripMask, e.bit); }),
            kShippedKeyKits.withCompatibility.at(i));
    }
}

// Requires an exact match, so a new profile name must be added here, and a name that no vehicle
// uses any more must be removed.
TEST(CatalogueTables, VehiclesUseTheFortyNineSettingsTemplates) {
    const std::set<std::string_view> expected{
        "AllNewCarens",
        "AllNewMorning",
        "AllNewMorning-2015",
        "AllNewMorning-2015-Compact",
        "AllNewPride",
        "AllNewSorentoR-UM",
        "AllNewSoul",
        "AllNewTucsonIX-2015",
        "Canival-2017",
        "Chevrolet",
        "DM",
        "GrandCarnival",
        "GrandStarex",
        "GrandStarex-10MY",
        "GrandStarex-2015",
        "GrandStarex-2016",
        "GrandStarex-2016-Van",
        "HKC",
        "K3",
        "K5",
        "K5_SX_MX",
        "LF",
        "MD",
        "MaxCruze-2016",
        "Mohave",
        "NewAccent",
        "NewAccent-2015",
        "NewSM52013",
        "Newi30",
        "Ray",
        "SYKC",
        "SYKS",
        "SYKS-2014",
        "SorentoR-2011",
        "SorentoR-2012",
        "SorentoR-2013",
        "Spark",
        "Sportage-QL",
        "SportageR",
        "TFT",
        "TheNewSportageR-2014",
        "Tivoli",
        "TucsonIX",
        "TucsonIX-2013",
        "Veracruz-96120-3J000",
        "Veracruz-96120-3J050",
        "YF",
        "YF-2013",
        "i40",
    };
    // A set silently drops duplicates, so a name typed twice in the list above would go unnoticed
    // without this count.
    ASSERT_EQ(expected.size(), 49u);
    std::set<std::string_view> used;
    for (const Vehicle& v : Vehicles()) {
        // Headings have an empty profile name, which would otherwise appear in the set as one more
        // entry.
        if (!IsHeading(v)) {
            used.insert(v.profileName);
        }
    }
    EXPECT_EQ(used, expected);
}

TEST(FindRowById, FindsTheFirstRowWithTheIdAndNothingForUnknownIds) {
    // Id 0 is a real model in both tables and must not be treated as "no id". The vehicle with id
    // 0 does not stand at the top of its table either, so its row differs from its id.
    const auto vehicle0 = FindRowById(Vehicles(), 0);
    ASSERT_TRUE(vehicle0.has_value());
    EXPECT_EQ(Vehicles()[*vehicle0].name, "기아 올 뉴 모닝");
    const auto navigation0 = FindRowById(NavigationDevices(), 0);
    ASSERT_TRUE(navigation0.has_value());
    EXPECT_EQ(NavigationDevices()[*navigation0].name, "아이나비 R1 (USB)");

    // The first row of the id, wherever it stands: every row above it is a heading or another id.
    const auto first = [](auto table, std::int32_t id) {
        // The table is passed as a view by value. The result is tested before it is dereferenced,
        // and returning an AssertionResult lets a failure say which row or id was wrong.
        const std::optional<int> row = FindRowById(table, id);
        if (!row) {
            return ::testing::AssertionFailure() << "no row " << id;
        }
        // Scans everything above the found row, so a lookup that returned a later duplicate would
        // fail.
        for (int above = 0; above < *row; ++above) {
            if (table[static_cast<std::size_t>(above)].id == id) {
                return ::testing::AssertionFailure() << "row " << above << " comes first with id " << id;
            }
        }
        return table[static_cast<std::size_t>(*row)].id == id ? ::testing::AssertionSuccess()
                                                              : ::testing::AssertionFailure() << "another id";
    };
    EXPECT_TRUE(first(Vehicles(), 0));
    EXPECT_TRUE(first(Vehicles(), kShippedVehicles.highestId));
    EXPECT_TRUE(first(NavigationDevices(), 0));
    EXPECT_TRUE(first(NavigationDevices(), 8448));
    // An optional compares directly with a number, and an empty one is unequal to it, so no
    // separate check is needed. Trip type 3 is the last of five rows, hence row 4.
    EXPECT_EQ(FindRowById(TripTypes(), 3), 4);
    EXPECT_EQ(FindRowById(KeyKits(), 20), 18);

    // Tries ids just outside a table's range as well as gaps inside it: kit ids go up to 20, yet 4
    // and 11 are not used.
    EXPECT_FALSE(FindRowById(Vehicles(), kShippedVehicles.highestId + 1).has_value());
    EXPECT_FALSE(FindRowById(KeyKits(), 4).has_value());
    EXPECT_FALSE(FindRowById(KeyKits(), 11).has_value());
    EXPECT_FALSE(FindRowById(TripTypes(), 0).has_value());
}

// Finds the newest date over both tables independently and uses it to check the support header's
// constants and helpers.
TEST(IsNew, NoShippedRowIsNewOnceTheNewestIsOld) {
    // Starting at 0 works because every date in the tables lies after 1970. Headings may take
    // part, as their date in 2000 cannot be the newest.
    std::int64_t newest = 0;
    for (const Vehicle& v : Vehicles()) {
        newest = std::max(newest, v.addedOn);
    }
    for (const Navigation& n : NavigationDevices()) {
        newest = std::max(newest, n.addedOn);
    }
    EXPECT_EQ(newest,
              Local({kShippedNewest.year, kShippedNewest.month, kShippedNewest.day, kShippedNewest.hour}));
    // Other tests rely on this helper, so its result is held against the maximum computed here.
    EXPECT_EQ(NewestAddedOn(), newest);

    // A current time at which neither table may report a new row.
    const std::int64_t later = AfterEveryRowIsOld();
    EXPECT_EQ(std::ranges::count_if(Vehicles(), [&](const Vehicle& v) { return IsNew(v, later); }), 0);
    EXPECT_EQ(
        std::ranges::count_if(NavigationDevices(), [&](const Navigation& n) { return IsNew(n, later); }), 0);

    // The newest row is the last one to stop being new.
    const std::int64_t lastNewSecond = newest + 15552000;
    // 15552000 seconds are 180 days of 86400, and the limit is inclusive, so only a row with the
    // newest date still counts. The sum of 1 also means that no two rows share that date.
    EXPECT_EQ(std::ranges::count_if(Vehicles(), [&](const Vehicle& v) { return IsNew(v, lastNewSecond); }) +
                  std::ranges::count_if(NavigationDevices(),
                                        [&](const Navigation& n) { return IsNew(n, lastNewSecond); }),
              1);
    EXPECT_TRUE(NewestIsNew(lastNewSecond));
}

TEST(IsNew, ARowStaysNewForExactlyOneHundredEightyDays) {
    // A copy, so the date can be changed without touching the shared table.
    Vehicle row = Vehicles()[VehicleRow(2)];
    row.addedOn = Local({2016, 1, 10, 12});
    EXPECT_TRUE(IsNew(row, row.addedOn));
    // The last new second is exactly 180 * 86400 after the date; one second more ends it. Elapsed
    // seconds are counted, not calendar days, so a clock change in between does not move the
    // limit.
    EXPECT_TRUE(IsNew(row, row.addedOn + 15552000));
    EXPECT_FALSE(IsNew(row, row.addedOn + 15552001));
    // A row dated after the current time is new as well.
    EXPECT_TRUE(IsNew(row, row.addedOn - 86400 * 365));

    // The helper for the newest row must follow the same inclusive limit as IsNew: still true at
    // 15552000 seconds, false one second later.
    EXPECT_TRUE(NewestIsNew(NewestAddedOn() + 180 * 86400));
    EXPECT_FALSE(NewestIsNew(NewestAddedOn() + 180 * 86400 + 1));
}

}  // namespace
}  // namespace norvel
