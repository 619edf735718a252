#include "catalogue/Catalogue.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <tuple>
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

// The rows' dates in seconds, each date converted once: rows are added in batches that share a
// date, and every mktime looks at the time zone file again.
class DateSeconds {
  public:
    std::int64_t operator()(const CalendarDate& d) {
        const auto key = std::tuple(d.year, d.month, d.day, d.hour, d.minute, d.second);
        const auto found = seconds_.find(key);
        return found != seconds_.end() ? found->second : seconds_.emplace(key, ToSeconds(d)).first->second;
    }

  private:
    std::map<std::tuple<int, int, int, int, int, int>, std::int64_t> seconds_;
};

template <typename Row>
std::vector<Row> WithSeconds(std::span<const Row> rows, DateSeconds& seconds) {
    std::vector<Row> dated(rows.begin(), rows.end());
    for (Row& row : dated) {
        row.addedOn = seconds(row.addedDate);
    }
    return dated;
}

struct DatedTables {
    DateSeconds seconds;
    std::vector<Vehicle> vehicles = WithSeconds(data::kVehicles, seconds);
    std::vector<Navigation> navigation = WithSeconds(data::kNavigation, seconds);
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
