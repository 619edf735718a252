// Manual selections made from the values the page rules read, without catalogue rows behind them; only
// the model's own pictures and pages (its traits) come from the vehicle row of `vehicleId`, where there is
// one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "catalogue/Catalogue.h"
#include "manual/ManualRules.h"

namespace norvel::test {

inline ManualSelection TestSelection(int trip, std::uint32_t vehicleClass, int vehicleId = 1,
                                     int navigationId = 0, int link = 0, int platform = 1,
                                     std::string vehicleName = "현대 아반떼 MD") {
    ManualSelection s;
    s.vehicleName = std::move(vehicleName);
    s.navigationName = "아이나비 R1 (USB)";
    s.tripTypeId = trip;
    s.vehicleClass = static_cast<VehicleClass>(vehicleClass);
    s.vehicleId = vehicleId;
    if (const auto row = FindRowById(Vehicles(), vehicleId)) {
        s.vehicleTraits = Vehicles()[*row].traits;
    }
    s.navigationId = navigationId;
    s.link = link;
    s.platform = Platform{platform};
    return s;
}

}  // namespace norvel::test
