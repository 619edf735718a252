#include "catalogue/Catalogue.h"

#include <array>
#include <cstdlib>
#include <ctime>

#include "catalogue/CatalogueData.h"

namespace norvel {

namespace {

std::int64_t ToSeconds(const data::CalendarDate& d) {
    // The dates are checked when the program is built; mktime only refuses them on a broken system.
    const std::optional<std::int64_t> s =
        LocalTimeToSeconds(d.year, d.month, d.day, d.hour, d.minute, d.second);
    if (!s) {
        std::abort();
    }
    return *s;
}

struct DatedTables {
    std::array<Vehicle, std::size(data::kVehicles)> vehicles{};
    std::array<Navigation, std::size(data::kNavigation)> navigation{};

    DatedTables() {
        for (std::size_t i = 0; i < vehicles.size(); ++i) {
            const data::VehicleRow& r = data::kVehicles[i];
            vehicles[i] = Vehicle{r.id,           r.baseId,  r.name,       r.themeName,         r.profileName,
                                  r.vehicleClass, r.dataSet, r.themeFlags, ToSeconds(r.addedOn)};
        }
        for (std::size_t i = 0; i < navigation.size(); ++i) {
            const data::NavigationRow& r = data::kNavigation[i];
            navigation[i] = Navigation{
                r.id,           r.baseId,      r.name,     r.platform,          r.cpu, r.link, r.comPort,
                r.themeVariant, r.vehicleMask, r.tripMask, ToSeconds(r.addedOn)};
        }
    }
};

const DatedTables& Dated() {
    static const DatedTables tables;
    return tables;
}

}  // namespace

std::optional<std::int64_t> LocalTimeToSeconds(int year, int month, int day, int hour, int minute,
                                               int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

std::span<const TripType> TripTypes() {
    return data::kTripTypes;
}
std::span<const KeyKit> KeyKits() {
    return data::kKeyKits;
}
std::span<const Vehicle> Vehicles() {
    return Dated().vehicles;
}
std::span<const Navigation> NavigationDevices() {
    return Dated().navigation;
}

}  // namespace norvel
