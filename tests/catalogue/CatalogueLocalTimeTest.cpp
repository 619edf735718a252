// The catalogue dates are local calendar times. This binary runs in a zone with daylight saving, set
// before the tables are first used, because the dates are converted only once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "catalogue/Catalogue.h"
#include "tests/support/ShippedCatalogue.h"

namespace norvel {
namespace {

class CentralEuropeanTime : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
};

[[maybe_unused]] ::testing::Environment* const kZone =
    ::testing::AddGlobalTestEnvironment(new CentralEuropeanTime);

std::int64_t Utc(std::chrono::year_month_day day, int hour) {
    const auto t = std::chrono::sys_days(day) + std::chrono::hours(hour);
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

using std::chrono::April;
using std::chrono::day;
using std::chrono::January;
using std::chrono::July;
using std::chrono::June;
using std::chrono::November;
using std::chrono::October;
using std::chrono::year;

TEST(CatalogueLocalDates, AreConvertedWithTheDaylightSavingOfTheirDay) {
    struct Case {
        bool vehicle;
        std::int32_t id;
        std::int64_t utc;
    };
    const Case cases[] = {
        {true, 2, Utc(year(2000) / January / day(1), 11)},       // undated, winter time
        {true, 94, Utc(year(2016) / November / day(16), 11)},    // winter time
        {true, 75, Utc(year(2015) / June / day(30), 10)},        // summer time
        {false, 28, Utc(year(2016) / July / day(7), 10)},        // summer time
        {false, 789, Utc(year(2000) / October / day(31), 11)},   // two days after summer time ended
        {false, 4872, Utc(year(2017) / November / day(3), 10)},  // 11:00 winter time
        {false, 8448, Utc(year(2018) / October / day(17), 10)},  // summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.vehicle ? "vehicle " : "navigation device ") + std::to_string(c.id));
        const std::int64_t addedOn = c.vehicle ? Vehicles()[test::VehicleRow(c.id)].addedOn
                                               : NavigationDevices()[test::NavigationRow(c.id)].addedOn;
        EXPECT_EQ(addedOn, c.utc);
    }
}

TEST(CatalogueLocalDates, ARowIsNewUntilNoonLocalTimeOneHundredEightyDaysLater) {
    const Navigation& row = NavigationDevices()[test::NavigationRow(8448)];  // added 2018-10-17 12:00
    const std::int64_t lastNew = Utc(year(2019) / April / day(15), 10);      // 12:00 summer time
    EXPECT_TRUE(IsNew(row, lastNew));
    EXPECT_FALSE(IsNew(row, lastNew + 1));
    EXPECT_EQ(LocalTimeToSeconds(2019, 4, 15, 12, 0, 0), lastNew);
}

}  // namespace
}  // namespace norvel
