#include "catalogue/Catalogue.h"

#include <cstdlib>
#include <ctime>
#include <vector>

#include "catalogue/CatalogueData.h"

namespace norvel {

namespace {

std::int64_t ToSeconds(const CalendarDate& d) {
    // The dates are checked when the program is built; mktime only refuses them on a broken system.
    const std::optional<std::int64_t> s =
        LocalTimeToSeconds(d.year, d.month, d.day, d.hour, d.minute, d.second);
    if (!s) {
        std::abort();
    }
    return *s;
}

template <typename Row>
std::vector<Row> WithSeconds(std::span<const Row> rows) {
    std::vector<Row> dated(rows.begin(), rows.end());
    for (Row& row : dated) {
        row.addedOn = ToSeconds(row.addedDate);
    }
    return dated;
}

struct DatedTables {
    std::vector<Vehicle> vehicles = WithSeconds(data::kVehicles);
    std::vector<Navigation> navigation = WithSeconds(data::kNavigation);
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
