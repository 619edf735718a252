/*
 * Decides which texts, pictures and product page the manual shows for a trip type, a vehicle and a
 * navigation device. MakeManualSelection gathers what the rules need from the three catalogue
 * entries; the choosing functions then read nothing but that selection, and ComposeManualPage
 * collects their results for the renderer. The product page is chosen separately, for the dialog's
 * link. Throughout, trip type 1 has its own answers and the other trip types share one set. An
 * empty optional means that the rules name nothing for that place.
 */
#include "manual/ManualRules.h"

#include <initializer_list>

namespace norvel {

namespace {

constexpr char kCanHeading[] = "- CAN 배선 방법";
constexpr char kRemoteHeading[] = "- 핸들 리모콘 배선 방법";
constexpr char kSparkHeading[] = "- 스파크 트립 젠더";

// Devices whose TFT-display vehicles use the trip computer's AV cable (audio-cable picture 191).
bool UsesAvCable(std::int32_t navigationId) {
    return InRanges(navigationId, {783,  787,  789,  790,  {1281, 1284}, 1537,         2059, 2062,
                                   2310, 2311, 2319, 2320, 2562,         2563,         3330, 3331,
                                   3841, 3843, 3847, 3849, {4096, 4098}, {4352, 4355}, 4608, {5120, 5122},
                                   5125, 6145, 6400, 6401, {8192, 8196}});
}

// These ids and those of UsesAvCable do not overlap, so the order in which the two are tested does
// not matter.
bool UsesTftCable(std::int32_t navigationId) {
    return InRanges(navigationId, {524, 531, 533});
}

// The model's own picture where it has one, else the class's.
int ModelOr(std::int16_t modelPicture, int classPicture) {
    // Zero in the vehicle's traits stands for no picture of its own.
    return modelPicture != 0 ? modelPicture : classPicture;
}

// A board of 0 means that the model has no page of its own; its menu value is then ignored.
std::optional<ProductPage> ModelPage(const VehicleTraits& traits) {
    if (traits.productBoard == 0) {
        return std::nullopt;
    }
    return ProductPage{traits.productBoard, traits.productMenu};
}

// Like the other setup texts these begin with a line break, which leaves the first line of the
// setup box blank.
constexpr char kSwitchOffOn[] = "\n차량에 설치 후 네비게이션을 껐다가 켜주세요.";
constexpr char kRunNavigation[] = "\n차량에 설치 후 \"메인 메뉴 -> 네비게이션\"을 실행해 주세요.";

// The devices of platform 22 take the trip program through their own update menu.
std::string TripUpdateText(std::int32_t id) {
    std::string base =
        "\n차량에 설치 후 \"메인 메뉴 -> 설정 -> 옵션설정\" 메뉴에서 'TRIP 사용'이 OFF이면"
        "\n\"메인 메뉴 -> 설정 -> 초기화 -> TRIP 업데이트\"를 눌러주세요."
        "\n차종은 RUX로 선택 후 설치를 눌러주세요.";
    if (InRanges(id, {532, 535, 536})) {
        return base +
               "\n'TRIP 사용'이 ON이면 OFF로 선택 후 재부팅해서"
               "\n\"메인 메뉴 -> 설정 -> 초기화 -> TRIP 업데이트\"를 눌러주세요.";
    }
    if (id == 534) {
        return base + "\n*펌웨어 OS_170704 버전이상으로 설치필요*";
    }
    return base;
}

}  // namespace

const char* const kManualNotes =
    "* 참고 사항"
    "\n최초 설치 후 또는 펌웨어 업그레이드 후 동작시 화면 깨짐 증상이 있을 수 있습니다. "
    "\n차량의 전원을 꺼서 네비게이션을 종료 후 다시 실행하면 정상적으로 동작합니다.";

// Names are copied into strings of the selection's own, and class and platform are worked out here
// once, so the rules below need no further look at the catalogue.
ManualSelection MakeManualSelection(const TripType& trip, const Vehicle& vehicle,
                                    const Navigation& navigation) {
    ManualSelection s;
    s.vehicleName = std::string(vehicle.name);
    s.navigationName = std::string(navigation.name);
    s.tripTypeId = trip.id;
    s.vehicleId = vehicle.id;
    s.vehicleClass = ClassOf(vehicle);
    s.vehicleTraits = vehicle.traits;
    s.navigationId = navigation.id;
    s.platform = PlatformOf(navigation);
    s.link = navigation.link;
    return s;
}

// Turns table rows into a selection. A negative row, or one equal to or beyond its table's size,
// in any of the three gives no selection, which keeps the indexing below within bounds.
std::optional<ManualSelection> MakeManualSelection(const SelectionState& state) {
    const auto inTable = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    if (!inTable(state.tripRow, TripTypes().size()) || !inTable(state.vehicleRow, Vehicles().size()) ||
        !inTable(state.navRow, NavigationDevices().size())) {
        return std::nullopt;
    }
    return MakeManualSelection(TripTypes()[state.tripRow], Vehicles()[state.vehicleRow],
                               NavigationDevices()[state.navRow]);
}

// Classes named in a switch have a fixed picture, and the model's own one is not consulted for
// them. The rest take the model's picture or 139. The two switches differ: kCan is fixed at 180
// for other trips but falls through to the model's picture or 139 for trip type 1, and
// kChevroletSpark does the reverse with 162.
WiringPicture ChooseWiringPicture(const ManualSelection& s) {
    if (s.tripTypeId == 1) {
        switch (s.vehicleClass) {
            case VehicleClass::kChevrolet:
                return {161, kCanHeading};
            case VehicleClass::kChevroletSpark:
                return {162, kSparkHeading};
            case VehicleClass::kRenaultSamsung:
                return {166, kCanHeading};
            default:
                break;
        }
        return {ModelOr(s.vehicleTraits.wiringPictureFirstTrip, 139), kRemoteHeading};
    }
    switch (s.vehicleClass) {
        case VehicleClass::kChevrolet:
            return {179, kCanHeading};
        case VehicleClass::kRenaultSamsung:
            return {181, kCanHeading};
        case VehicleClass::kCan:
            return {180, kCanHeading};
        default:
            break;
    }
    return {ModelOr(s.vehicleTraits.wiringPictureOtherTrips, 139), kRemoteHeading};
}

// Empty means that no cable picture is chosen; the renderer then draws the wiring picture again in
// this box.
std::optional<int> ChooseAudioCablePicture(const ManualSelection& s) {
    const bool first = s.tripTypeId == 1;
    switch (s.vehicleClass) {
        case VehicleClass::kHyundaiKiaA:
            return first ? 140 : 176;
        case VehicleClass::kHyundaiKiaB:
            return first ? 141 : 177;
        case VehicleClass::kChevrolet:
            return first ? 159 : 178;
        case VehicleClass::kTft:
            if (!first) {
                return std::nullopt;
            }
            // For trip type 1, device 524 gives 190, device 783 gives 191, and a device in neither
            // list, such as 517, gives 158.
            if (UsesTftCable(s.navigationId)) {
                return 190;
            }
            return UsesAvCable(s.navigationId) ? 191 : 158;
        case VehicleClass::kChevroletSpark:
            // The optional is spelled out because a plain int and std::nullopt have no common type
            // in a conditional expression.
            return first ? std::optional<int>(160) : std::nullopt;
        case VehicleClass::kRenaultSamsung:
            return first ? 165 : 178;
        case VehicleClass::kCan:
            return first ? std::nullopt : std::optional<int>(178);
        case VehicleClass::kSsangYong:
            return first ? std::nullopt : std::optional<int>(197);
        case VehicleClass::kCompact:
            return first ? 141 : 197;
        case VehicleClass::kTft4:
            return 202;
        default:
            return std::nullopt;
    }
}

// The link decides first: 0 has one picture per trip kind whatever the device, 1 goes through the
// table by device id, and any other value gives no picture.
std::optional<int> ChooseConnectionPicture(const ManualSelection& s) {
    const bool first = s.tripTypeId == 1;
    if (s.link == 0) {
        return first ? 142 : 168;
    }
    if (s.link != 1) {
        return std::nullopt;
    }
    struct Row {
        std::initializer_list<IdRange> ids;
        int firstTrip;
        int otherTrips;
    };
    // The serial cables by device; the first row that names the device wins.
    // clang-format off
    const std::initializer_list<Row> serialRows{
        {{256, 259, 262, 266, 267}, 153, 185},
        {{517, 519, 520, 522, 523, 525, 527, 528, 532, 534, 535, 2560}, 147, 170},
        {{524, 526, 530, 531, 533, 536, {1280, 1282}, {1536, 1538}, 2310, 2311, 2319, 2320, 2563, 3072,
          3584, 3585, 3841, 3843, 4097}, 144, 183},
        {{{772, 774}, 778, {783, 787}, {789, 792}, {794, 801}, 2056, {3328, 3332}, {3334, 3336}, 3849, 3853,
          3854, 3856, 5376, 8448}, 150, 172},
        {{775, 776}, 152, 167},
        {{793, 3333, 3848, {3850, 3852}}, 192, 189},
        {{1283, 1284, 2321, 3847, 4096, 4098, 4101, {4352, 4355}, 4608, {5120, 5122}, 5124, 5125, 6145, 6400,
          6401, {8192, 8196}}, 187, 186},
        {{2057, 4864, 4867, {4870, 4872}}, 194, 194},
        {{2306, 2307, 2309, 2313, 2316, 2322}, 149, 171},
        {{2317, 3840, 3844, 3845}, 164, 173},
        {{2318, 2562}, 151, 184},
        {{2561, 2564, 4866}, 148, 175},
        {{2816, 4869}, 200, 200},
        {{3855}, 203, 203},
        {{{5632, 5634}}, 199, 199},
    };
    // clang-format on
    for (const Row& row : serialRows) {
        // Ids between two ranges can belong to another row: 793 lies between {789, 792} and {794,
        // 801} and gets 192 for trip type 1 and 189 otherwise.
        if (InRanges(s.navigationId, row.ids)) {
            return first ? row.firstTrip : row.otherTrips;
        }
    }
    // A serial device that no row names gets this picture for every trip type.
    return 169;
}

// The platform is matched first and the device id only within it, so an id listed under one
// platform has no effect under another. A new platform number needs its own case here, or its page
// has no setup text.
std::optional<std::string> ComposeSetupText(const ManualSelection& s) {
    const std::int32_t id = s.navigationId;
    switch (s.platform) {
        case Platform{0}:
            return "\n차량에 설치 후 \"네비게이션 메뉴 -> IBox -> 사용자 설치 프로그램 -> 사용자 매뉴얼\"을 실행해 주세요.";
        case Platform{2}:
        case Platform{20}:
            if (InRanges(id, {2309, 2312, 2318, 2322, 2323, 2324})) {
                return "\n차량에 설치 후 \"메인 메뉴 -> Settings -> 화면설정 -> TRIP 설정 -> ON\"을 체크하세요.";
            }
            if (id == 6400) {
                // The std::string is needed because two character arrays cannot be joined with +.
                return std::string(kSwitchOffOn) + "\n*펌웨어 OS 1.1.6 버전이상으로 설치 필요*";
            }
            return kSwitchOffOn;
        case Platform{5}:
            if (id == 802 || id == 803) {
                return "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후"
                       "\n\"메인 메뉴 -> SETUP -> 버전 -> 업데이트\"를 눌러주세요.";
            }
            return kRunNavigation;
        case Platform{9}:
            return "\n차량에 설치 후 \"환경설정 -> TRIP -> 사용함\"을 체크해 주세요."
                   " 트립이 바로 실행되지 않는 경우는 네비게이션을 껐다가 켜주세요.";
        case Platform{10}:
            if (InRanges(id, {517, 525, 775, 776})) {
                return "\n차량에 설치 후 \"메인 메뉴 -> SETUP -> TRIP -> 사용안함\"을 체크하신 후"
                       " \"메인 메뉴 -> 네비게이션\"을 실행해 주세요.";
            }
            return kRunNavigation;
        case Platform{13}:
            return "\n차량에 설치 후 네비게이션을 2회 껐다가 켜주세요.";
        case Platform{15}:
            return "\n차량에 설치 후 네비게이션을 껐다가 켜주세요."
                   " 그 다음에 에러제거용이 아닌 정상적인 설치를 선택해서 재설치 해주세요.";
        case Platform{16}:
            return "\n차량에 설치 후 \"메인 메뉴 -> GPS\"를 실행해 주세요.";
        case Platform{19}:
            // The same three ids as in UsesTftCable, listed here separately: a device added to one
            // list does not join the other.
            if (InRanges(id, {524, 531, 533})) {
                return "\n차량에 설치 후 \"메인 메뉴 -> APPs -> 환경설정 -> 옵션설정 -> 다음 화면 -> TRIP -> ON\"을 체크하신 후"
                       " \"메인 메뉴 -> 네비게이션\"을 실행해 주세요.";
            }
            if (InRanges(id, {526, 527, 530})) {
                return "\n차량에 설치 후 \"메인 메뉴 -> 환경설정 -> 옵션설정 -> 다음 화면 -> TRIP -> ON\"을 체크하신 후"
                       " \"메인 메뉴 -> 네비게이션\"을 실행해 주세요.";
            }
            return kRunNavigation;
        case Platform{21}:
            // The sentences run together without a space, as the page has always shown them.
            return "\n차량에 설치 후 차량 선택 화면에서 K5를 선택해주세요."
                   "설치화면이 나오지 않는다면 \"설정 -> 시스템 초기화\"에서 \"백업 안 함\"을 선택한 후 초기화 해주세요.";
        case Platform{22}:
            return TripUpdateText(id);
        case Platform{1}:
        case Platform{3}:
        case Platform{7}:
        case Platform{8}:
        case Platform{11}:
        case Platform{12}:
        case Platform{14}:
        case Platform{17}:
            // Device 3585 gets the common text of these platforms with one remark added.
            if (id == 3585) {
                return std::string(kSwitchOffOn) +
                       " 집중키의 MAP/DMB 기능은 Basic Mode 화면에서만 동작합니다.";
            }
            return kSwitchOffOn;
        default:
            // A platform without a layout in the catalogue has no device to install for.
            return std::nullopt;
    }
}

// For trip type 1 a page exists only for kTft vehicles with certain devices. Id 5124 is in neither
// cable list, so its picture is the general 158, yet it still leads to the page.
std::optional<ProductPage> ChooseProductPage(const ManualSelection& s) {
    if (s.tripTypeId == 1) {
        if (s.vehicleClass == VehicleClass::kTft &&
            (UsesTftCable(s.navigationId) || UsesAvCable(s.navigationId) || s.navigationId == 5124)) {
            return ProductPage{7, 4};
        }
        return std::nullopt;
    }
    switch (s.vehicleClass) {
        case VehicleClass::kSsangYong:
            // Without a model page, kSsangYong falls back to board 14, menu 4, while kCompact
            // below has no page at all.
            return ModelPage(s.vehicleTraits).value_or(ProductPage{14, 4});
        case VehicleClass::kCompact:
            return ModelPage(s.vehicleTraits);
        case VehicleClass::kTft4:
            return ProductPage{16, 1};
        default:
            return std::nullopt;
    }
}

std::string ProductPageUrl(const std::string& siteBase, const ProductPage& page) {
    std::string base = siteBase;
    // The path added below starts with a slash, so every trailing one is dropped here; a base
    // ending in two slashes loses both. The empty test comes first because back() needs at least
    // one character.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/default/pr_05/product01.php?com_board_basic=read_form&com_board_idx=" +
           std::to_string(page.board) + "&topmenu=3&left=" + std::to_string(page.menu) +
           "&sub=1_1&&com_board_search_code=&com_board_search_value1=&com_board_search_value2=&com_board_"
           "page=&";
}

// Collects the choices for one page; the product page is not part of it.
ManualPage ComposeManualPage(const ManualSelection& s) {
    ManualPage page;
    page.title = kManualTitle;
    page.vehicleLine = kVehicleLinePrefix + s.vehicleName;
    page.navigationLine = kNavigationLinePrefix + s.navigationName;
    page.wiring = ChooseWiringPicture(s);
    page.audioCable = ChooseAudioCablePicture(s);
    page.connection = ChooseConnectionPicture(s);
    page.setupText = ComposeSetupText(s);
    page.notes = kManualNotes;
    // These two follow the renderer, which keeps the last loaded picture when a step chooses none.
    // The order matters, as the second builds on the first: a kTft vehicle with trip type 2, a
    // link of 2 and no wiring picture of its own shows 139 in all three boxes.
    page.audioCableShown = page.audioCable.value_or(page.wiring.picture);
    page.connectionShown = page.connection.value_or(page.audioCableShown);
    return page;
}

}  // namespace norvel
