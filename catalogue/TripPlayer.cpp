#include "catalogue/TripPlayer.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "catalogue/Platform.h"
#include "catalogue/VehicleClass.h"

namespace norvel {

namespace {

// Build suffix of the trip player per device family. Columns: vehicles of the RUXPlayer family,
// vehicles of the CAN families, TFT vehicles (nullptr: that family has no TFT build for the device,
// so the standard rule applies).
struct SuffixRow {
    std::initializer_list<IdRange> ids;
    const char* standard;
    const char* can;
    const char* tft;
};

// clang-format off
const SuffixRow kSuffixes[] = {
    {{{0, 5}, {7, 9}, {12, 28}, {256, 261}, {514, 516}, {523, 523}, {529, 529}, {768, 771}, {773, 777},
      {779, 782}, {802, 803}, {1792, 1795}, {2048, 2053}, {2055, 2055}, {2304, 2309}, {2312, 2315},
      {3842, 3842}, {3846, 3846}},                                           "",            "",            nullptr},
    {{{6, 6}},                                                               "-ACCheck",    "",            nullptr},
    {{{262, 266}, {268, 269}},                                               "-FL",         "-FL",         nullptr},
    {{{517, 517}, {519, 522}, {525, 527}, {532, 532}, {534, 536}},           "-CNS",        "-CNS",        nullptr},
    {{{524, 524}, {531, 531}, {533, 533}},                                   "-CNS",        "-CNS-02",     "-CNS"},
    {{{530, 530}},                                                           "-CNS",        "-CNS-02",     nullptr},
    {{{772, 772}, {778, 778}, {784, 787}, {793, 793}, {797, 797}, {801, 801}, {2056, 2056}, {3328, 3329},
      {3333, 3333}, {3848, 3854}},                                           "-SOC",        "-SOC",        nullptr},
    {{{783, 783}, {789, 792}, {794, 796}, {798, 800}, {3330, 3332}, {3334, 3336}, {3856, 3856},
      {5376, 5376}, {8448, 8448}},                                           "-SOC",        "-SOC",        "-SOC"},
    {{{1280, 1280}, {1536, 1536}, {3072, 3072}},                             "-MobiDic",    "-MobiDic",    nullptr},
    {{{1281, 1284}, {1537, 1537}, {2062, 2062}, {2310, 2311}, {2319, 2320}, {3841, 3841}, {3843, 3843},
      {3847, 3847}, {4096, 4098}, {4101, 4101}, {4352, 4355}, {4608, 4608}, {5120, 5121}, {5123, 5123},
      {5125, 5125}, {6401, 6401}},                                           "-MobiDic",    "-MobiDic",    "-MobiDic"},
    {{{1538, 1538}},                                                         "-MobiDic-02", "-MobiDic-02", nullptr},
    {{{1796, 1799}, {3840, 3840}, {3844, 3845}, {3855, 3855}},               "-HSD",        "-HSD",        nullptr},
    {{{2054, 2054}, {2057, 2057}, {4864, 4865}, {4867, 4868}, {4870, 4872}, {5888, 5888}, {6144, 6144}},
                                                                             "-MANDO",      "-PONTUS",     nullptr},
    {{{2059, 2059}},                                                         "-MANDO-02",   "-MANDO-02",   "-MobiDic"},
    {{{2060, 2061}, {2063, 2066}, {2068, 2068}},                             "-MANDO-02",   "-MANDO-02",   nullptr},
    {{{2316, 2316}, {2321, 2321}},                                           "-PONTUS-02",  "-PONTUS-02",  nullptr},
    {{{2317, 2317}, {2322, 2325}, {4099, 4100}},                             "-PONTUS",     "-PONTUS",     nullptr},
    {{{2318, 2318}},                                                         "-MNS",        "-MNS",        nullptr},
    {{{2560, 2561}, {2564, 2564}},                                           "-MNS-02",     "-MNSOFT02",   nullptr},
    {{{2562, 2563}},                                                         "-MNS",        "-MNS",        "-MNS"},
    {{{2816, 2816}},                                                         "",            "-HMS",        nullptr},
    {{{4866, 4866}, {5632, 5634}},                                           "-CNS-02",     "-CNS-02",     nullptr},
    {{{4869, 4869}},                                                         "-MANDO-02",   "-CNS-02",     nullptr},
    {{{5122, 5122}, {5124, 5124}, {6145, 6145}, {6400, 6400}},               "-SOC-02",     "-SOC-02",     nullptr},
    {{{8192, 8196}},                                                         "-SOC-02",     "-SOC-02",     "-SOC"},
};
// clang-format on

// Devices without a row (the ones whose installation ends before a trip player is chosen) take the
// plain build.
const SuffixRow kPlainBuild{{}, "", "", nullptr};

const SuffixRow& SuffixFor(std::int32_t navigationId) {
    for (const SuffixRow& row : kSuffixes) {
        if (InRanges(navigationId, row.ids)) {
            return row;
        }
    }
    return kPlainBuild;
}

std::string Family(const Vehicle& vehicle) {
    if (IsClass(vehicle, VehicleClass::kRenaultSamsung)) {
        return "TripCanSm_new";
    }
    const std::string_view can = CanBusModel(vehicle);
    return can.empty() ? "RUXPlayer" : "TripCan" + std::string(can);
}

}  // namespace

std::string_view CanBusModel(const Vehicle& vehicle) {
    if (!IsClass(vehicle, VehicleClass::kCan)) {
        return {};
    }
    return vehicle.traits.canBusModel;
}

TripPlayerNames SelectTripPlayer(const Vehicle& vehicle, const Navigation& navigation, const TripType& trip) {
    TripPlayerNames names;
    const PlatformLayout* platform = FindPlatformLayout(PlatformOf(navigation));
    names.destination = platform != nullptr ? std::string(platform->tripPlayer) : std::string();
    const SuffixRow& suffix = SuffixFor(navigation.id);

    if (suffix.tft != nullptr && IsClass(vehicle, VehicleClass::kTft)) {
        names.source = std::string("RUXPlayer") + suffix.tft + "-TFT.exe";
        return names;
    }
    if (suffix.tft != nullptr && IsClass(vehicle, VehicleClass::kTft4)) {
        names.source = std::string("RUXPlayer-E5T") + suffix.tft + ".exe";
        return names;
    }

    const std::string family = Family(vehicle);
    const bool canFamily = family != "RUXPlayer";
    const bool canBus = !CanBusModel(vehicle).empty();
    const std::string_view model = (canBus || trip.id != 1) ? "-E5" : "";
    names.source = family + std::string(model) + (canFamily ? suffix.can : suffix.standard) + ".exe";
    return names;
}

}  // namespace norvel
