// Catalogue rows as compiled into the program. Vehicle and navigation rows carry their dates as
// local calendar dates; Catalogue.cpp converts them once into the tables the program reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalogue/Catalogue.h"

namespace norvel::data {

// A local calendar date and time, converted to seconds since 1970 at start-up.
struct CalendarDate {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

struct VehicleRow {
    std::int32_t id;
    std::int32_t baseId;
    std::string_view name;
    std::string_view themeName;
    std::string_view profileName;
    std::uint32_t vehicleClass;
    std::int32_t dataSet;
    std::uint32_t themeFlags;
    CalendarDate addedOn;
};

struct NavigationRow {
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
    CalendarDate addedOn;
};

// Plausible as a local date for the conversion at start-up; the day is checked against the month.
constexpr bool ValidDate(const CalendarDate& d) {
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return d.year >= 1900 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= kDays[d.month - 1] &&
           d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

template <typename Row, std::size_t N>
constexpr bool ValidDates(const Row (&rows)[N]) {
    for (const Row& r : rows) {
        if (!ValidDate(r.addedOn)) {
            return false;
        }
    }
    return true;
}

extern const TripType kTripTypes[5];
extern const KeyKit kKeyKits[19];
extern const VehicleRow kVehicles[117];
extern const NavigationRow kNavigation[344];

}  // namespace norvel::data
