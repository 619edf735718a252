// Catalogue rows as compiled into the program. Vehicle and navigation rows are written with their
// dates as local calendar dates; Catalogue.cpp converts them once into the tables the program reads.
#pragma once

#include <span>

#include "catalogue/Catalogue.h"

namespace norvel::data {

// Plausible as a local date for the conversion at start-up; the day is checked against the month.
constexpr bool ValidDate(const CalendarDate& d) {
    constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return d.year >= 1900 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= kDays[d.month - 1] &&
           d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

template <typename Row>
constexpr bool ValidDates(std::span<const Row> rows) {
    for (const Row& r : rows) {
        if (!ValidDate(r.addedDate)) {
            return false;
        }
    }
    return true;
}

// The rows as written, in table order; the vehicle and navigation rows still without addedOn.
extern const std::span<const TripType> kTripTypes;
extern const std::span<const KeyKit> kKeyKits;
extern const std::span<const Vehicle> kVehicles;
extern const std::span<const Navigation> kNavigation;

}  // namespace norvel::data
