// The product catalogue: trip types, focus-key kits, vehicles and navigation head units, with the
// masks that say which of them may be combined. Constant for the whole run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace norvel {

// Id of a heading row (section title, separator or spacer) in the vehicle and navigation tables.
inline constexpr std::int32_t kHeadingId = 65535;
// A row stays "new" for 180 days of 86400 seconds after it was added.
inline constexpr std::int64_t kNewForSeconds = 15552000;

struct TripType {
    std::int32_t id;
    std::string_view name;
    std::uint32_t vehicleMask;
    std::uint32_t deviceMask;
};

struct KeyKit {
    std::int32_t id;
    std::string_view name;
    std::string_view nameEn;
    std::int32_t keyCode;
    std::uint32_t tripMask;
};

// Bits of Vehicle::themeFlags: which theme libraries an installation copies for the vehicle.
inline constexpr std::uint32_t kOwnThemeFlag = 0x1;          // Theme-<themeName>.dll
inline constexpr std::uint32_t kIntegrationThemeFlag = 0x2;  // the integration themes, for some classes

// A local calendar date and time as a row is written; converted to seconds since 1970 at start-up.
struct CalendarDate {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// What sets a few models apart from the rest of their class; a plain model leaves them all empty.
struct VehicleTraits {
    // The build of the CAN trip player and certificate for a model of the CAN class ("HG-2013").
    std::string_view canBusModel = {};
    // The CONFIG CAR value written into the model's Trip.ini; 0: the key is not written.
    std::int32_t tripIniCar = 0;
    // With the first trip type, the installation copies rux.vme into the trip folder.
    bool copiesRuxVme = false;
    // Id of the focus-key kit the model comes with, selected when the model is; -1: none.
    std::int32_t ownKeyKit = -1;
    // The installation manual's wiring picture for the model where its class's is not the one: with
    // the first trip type, and with the others; 0: its class's.
    std::int16_t wiringPictureFirstTrip = 0;
    std::int16_t wiringPictureOtherTrips = 0;
    // The vendor's product page the manual opens for the model (board index, menu number), where its
    // class has model pages; board 0: its class's page.
    std::int16_t productBoard = 0;
    std::int16_t productMenu = 0;
};

struct Vehicle {
    std::int32_t id;
    std::int32_t baseId;
    std::string_view name;
    std::string_view themeName;
    std::string_view profileName;
    std::uint32_t vehicleClass;
    std::int32_t dataSet;
    std::uint32_t themeFlags;
    CalendarDate addedDate;  // local time, as the row is written
    VehicleTraits traits = {};
    std::int64_t addedOn = 0;  // addedDate in seconds since 1970, UTC; set when the table is first asked for
};

struct Navigation {
    std::int32_t id;
    std::int32_t baseId;
    std::string_view name;
    std::int32_t platform;
    std::int32_t cpu;   // 0 ARM, 1 MIPS
    std::int32_t link;  // 0 USB, 1 serial
    std::int32_t comPort;
    std::int32_t themeVariant;
    std::uint32_t vehicleMask;
    std::uint32_t tripMask;
    CalendarDate addedDate;    // local time, as the row is written
    std::int64_t addedOn = 0;  // addedDate in seconds since 1970, UTC; set when the table is first asked for
};

// The four tables in table order. The dates of the vehicle and navigation rows are converted from
// local calendar time the first time either table is asked for.
std::span<const TripType> TripTypes();
std::span<const KeyKit> KeyKits();
std::span<const Vehicle> Vehicles();
std::span<const Navigation> NavigationDevices();

// Converts a local calendar date and time to seconds since 1970 through mktime, daylight saving
// left to the conversion. Returns nothing for a date mktime refuses.
std::optional<std::int64_t> LocalTimeToSeconds(int year, int month, int day, int hour, int minute,
                                               int second);

constexpr bool MasksMatch(std::uint32_t a, std::uint32_t b) {
    return (a & b) != 0;
}

// Row index of the first row, in table order, whose id equals `id`.
template <typename Row>
std::optional<int> FindRowById(std::span<const Row> table, std::int32_t id) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// A closed range of row ids; a single id is a range of one.
struct IdRange {
    std::int32_t first;
    std::int32_t last;
    constexpr IdRange(std::int32_t id) : first(id), last(id) {}  // NOLINT(google-explicit-constructor)
    constexpr IdRange(std::int32_t from, std::int32_t to) : first(from), last(to) {}
};

constexpr bool InRanges(std::int32_t id, std::initializer_list<IdRange> ranges) {
    for (const IdRange& r : ranges) {
        if (id >= r.first && id <= r.last) {
            return true;
        }
    }
    return false;
}

template <typename Row>
constexpr bool IsHeading(const Row& row) {
    return row.id == kHeadingId;
}

// True while `now` is at most 180 days after the row was added (a row dated in the future is new).
template <typename Row>
constexpr bool IsNew(const Row& row, std::int64_t now) {
    return now <= row.addedOn + kNewForSeconds;
}

}  // namespace norvel
