// The vehicle classes: the bits of `Vehicle::vehicleClass` (one per model), matched against the
// `vehicleMask` of the trip types and the navigation devices. A heading row carries the union of the
// classes of its section, which is no class of its own.
#pragma once

#include <cstdint>

#include "catalogue/Catalogue.h"

namespace norvel {

enum class VehicleClass : std::uint32_t {
    kHyundaiKiaA = 0x001,     // Hyundai and Kia models such as "현대 i40 (1CD)" and "기아 K5 (1CD)"
    kHyundaiKiaB = 0x002,     // Hyundai and Kia models such as "현대 LF 쏘나타" and "기아 K3"
    kChevrolet = 0x004,       // "쉐보레 말리부" and others
    kTft = 0x008,             // Hyundai and Kia models whose names end in "(TFT)"
    kChevroletSpark = 0x010,  // "쉐보레 스파크/아베오/크루즈 (2013 이후)"
    kRenaultSamsung = 0x020,
    kCan = 0x040,  // models whose names end in "(CAN)"; CanBusModel names each
    kSsangYong = 0x080,
    kCompact = 0x100,  // the compact vans "현대 그랜드 스타렉스 2016 컴팩트" and "기아 더 뉴 모닝 컴팩트"
    kTft4 = 0x200,  // "기아 카니발 2017(4세대 TFT)", the fourth-generation TFT
};

constexpr std::uint32_t Bit(VehicleClass c) {
    return static_cast<std::uint32_t>(c);
}

constexpr VehicleClass ClassOf(const Vehicle& vehicle) {
    return static_cast<VehicleClass>(vehicle.vehicleClass);
}

constexpr bool IsClass(const Vehicle& vehicle, VehicleClass c) {
    return vehicle.vehicleClass == Bit(c);
}

}  // namespace norvel
