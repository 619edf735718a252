// Trip.ini, the trip computer's settings file on the card: the template it starts from, the keys an
// installation writes into it, where a card keeps it, and what the read-back takes from its INSTINFO
// section. The writer and the reader share the key names here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Catalogue.h"
#include "platform/IniFile.h"

namespace norvel {

inline constexpr std::string_view kTripIniName = "Trip.ini";

// Far more than any vehicle template: a larger template is not ours, and of a larger file on a card
// only this much is read back.
inline constexpr std::uint64_t kMaxTripIniSize = 1 << 20;

// Card-relative names of Trip.ini the read-back looks for, in the order tried; the first that
// exists is read. One per platform trip folder, in the platforms' read-back order.
std::span<const std::string> TripIniPlaces();

// The settings of the trip computer.
inline constexpr std::string_view kConfigSection = "CONFIG";
inline constexpr std::string_view kComKey = "COM";
inline constexpr std::string_view kKeyCodeKey = "KEY";
inline constexpr std::string_view kCarKey = "CAR";

// What was installed: the rows' own ids under the R keys, their base ids under the plain keys.
inline constexpr std::string_view kInstInfoSection = "INSTINFO";
inline constexpr std::string_view kInstTrip = "INST_TRIP";
inline constexpr std::string_view kInstCar = "INST_CAR";
inline constexpr std::string_view kInstRcar = "INST_RCAR";
inline constexpr std::string_view kInstNavi = "INST_NAVI";
inline constexpr std::string_view kInstRnavi = "INST_RNAVI";
inline constexpr std::string_view kInstKey = "INST_KEY";

// Name of the vehicle's Trip.ini template in Data.
std::string TripIniTemplate(const Vehicle& vehicle);

// The keys an installation writes into the template, in the order written.
std::vector<IniWrite> TripIniWrites(const TripType& trip, const Vehicle& vehicle,
                                    const Navigation& navigation, const KeyKit& keyKit, bool navIsSerial);

// The catalogue ids a card's Trip.ini records, as the read-back takes them: the R keys win over the
// plain keys unless they hold -1; a missing INST_TRIP gives trip type 1, every other missing key -1.
struct RecordedIds {
    std::int32_t trip = 1;
    std::int32_t vehicle = -1;
    std::int32_t navigation = -1;
    std::int32_t key = -1;
};
RecordedIds ReadRecordedIds(std::string_view tripIni);

// The first of kTripIniPlaces that exists below the card root `root`, and its first
// kMaxTripIniSize bytes. An entry that cannot be read (a link, a FIFO, a folder, a file without
// read permission) is found and empty, so the keys' defaults apply. Nothing when no place exists.
struct CardTripIni {
    std::string place;
    std::string bytes;
};
std::optional<CardTripIni> FindCardTripIni(const std::filesystem::path& root);

}  // namespace norvel
