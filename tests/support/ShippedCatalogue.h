// The shipped catalogue as the tests meet it: rows are picked by their id, never by their position, and
// the numbers that only restate the shipped data (how many rows, the highest id, the newest date, what
// each trip type's lists hold) stand in one table here. A new row of the catalogue changes this table and
// nothing else in the tests; the rules that every row keeps stay tests over every row.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "catalogue/Catalogue.h"

namespace norvel::test {

// The row of `id` in a table (the first, as FindRowById); a failure of the calling test, and row 0, when
// the table has none.
template <typename Row>
int RowOf(std::span<const Row> table, std::int32_t id) {
    const std::optional<int> row = FindRowById(table, id);
    if (!row) {
        ADD_FAILURE() << "no row with id " << id;
    }
    return row.value_or(0);
}

inline int TripRow(std::int32_t id) {
    return RowOf(TripTypes(), id);
}
inline int VehicleRow(std::int32_t id) {
    return RowOf(Vehicles(), id);
}
inline int NavigationRow(std::int32_t id) {
    return RowOf(NavigationDevices(), id);
}
inline int KitRow(std::int32_t id) {
    return RowOf(KeyKits(), id);
}

// A heading has no id of its own: it is the row `above` rows above the row of the model `id` (the model
// that opens the heading's block, so that rows added at the end of a block do not move it).
template <typename Row>
int HeadingAbove(std::span<const Row> table, std::int32_t id, int above = 1) {
    const int row = RowOf(table, id) - above;
    if (row < 0 || !IsHeading(table[static_cast<std::size_t>(row)])) {
        ADD_FAILURE() << "row " << row << ", " << above << " above id " << id << ", is no heading";
        return 0;
    }
    return row;
}

// The trip types in table order, as the lists below count them.
inline constexpr std::array<std::int32_t, 5> kTripIdsInTableOrder{4, 1, 5, 2, 3};

struct ShippedTable {
    int rows;
    int headings;
    std::array<int, 5> offered;          // items of the list each trip type offers (kTripIdsInTableOrder)
    std::array<int, 5> offeredHeadings;  // headings among them
};

struct ShippedVehicles : ShippedTable {
    std::int32_t highestId;
    std::array<int, 10> modelsOfClass;  // models of each class bit, 0x001 up to 0x200
};

struct ShippedNavigation : ShippedTable {
    int relatedModels;                     // rows whose base id is another row's
    std::array<int, 5> withCompatibility;  // devices of each compatibility bit, 0x01 up to 0x10
};

struct ShippedKeyKits {
    int rows;
    std::array<int, 5> offered;            // by trip type, as above
    std::array<int, 5> withCompatibility;  // kits of each compatibility bit, 0x01 up to 0x10
};

struct ShippedNewest {
    bool vehicle;  // the newest row is a vehicle (else a navigation device)
    std::int32_t id;
    int year, month, day, hour;  // its date, local time
};

// clang-format off
// One line a table: a new row changes its table's line (and the newest row's, when it is newer).
inline constexpr int kShippedTripTypes = 5;
inline constexpr ShippedVehicles kShippedVehicles{{117, 24, {95, 105, 5, 95, 95}, {21, 19, 4, 21, 21}}, 94, {24, 34, 5, 17, 1, 2, 3, 4, 2, 1}};
inline constexpr ShippedNavigation kShippedNavigation{{344, 115, {343, 335, 132, 32, 13}, {115, 115, 76, 12, 4}}, 26, {20, 190, 9, 9, 56}};
inline constexpr ShippedKeyKits kShippedKeyKits{19, {18, 19, 19, 18, 18}, {18, 18, 18, 18, 19}};
inline constexpr ShippedNewest kShippedNewest{false, 8448, 2018, 10, 17, 12};
// clang-format on

// When the newest row was added, and whether it is new at `now`.
inline std::int64_t NewestAddedOn() {
    return kShippedNewest.vehicle ? Vehicles()[VehicleRow(kShippedNewest.id)].addedOn
                                  : NavigationDevices()[NavigationRow(kShippedNewest.id)].addedOn;
}
inline bool NewestIsNew(std::int64_t now) {
    return kShippedNewest.vehicle ? IsNew(Vehicles()[VehicleRow(kShippedNewest.id)], now)
                                  : IsNew(NavigationDevices()[NavigationRow(kShippedNewest.id)], now);
}

// A time at which no shipped row is new any more: midnight after the newest row stopped being new.
inline std::int64_t AfterEveryRowIsOld() {
    const auto newest =
        LocalTimeToSeconds(kShippedNewest.year, kShippedNewest.month, kShippedNewest.day, 0, 0, 0);
    EXPECT_TRUE(newest.has_value());
    return newest.value_or(0) + kNewForSeconds + 86400;
}

}  // namespace norvel::test
