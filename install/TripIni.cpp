#include "install/TripIni.h"

#include <algorithm>

#include "catalogue/Platform.h"
#include "install/card/CardEntryOps.h"
#include "install/card/CardReads.h"
#include "install/card/CardRoot.h"
#include "platform/Decimal.h"

namespace norvel {

std::string TripIniTemplate(const Vehicle& vehicle) {
    return "Trip-" + std::string(vehicle.profileName) + ".ini";
}

std::vector<IniWrite> TripIniWrites(const TripType& trip, const Vehicle& vehicle,
                                    const Navigation& navigation, const KeyKit& keyKit, bool navIsSerial) {
    const auto write = [](std::string_view section, std::string_view key, std::int32_t value) {
        return IniWrite{std::string(section), std::string(key), std::to_string(value)};
    };
    // The E5 trip types find a USB trip computer without a port.
    const bool usbOnE5 = trip.id >= 2 && trip.id <= 4 && !navIsSerial;
    std::vector<IniWrite> writes{
        write(kConfigSection, kComKey, usbOnE5 ? -1 : navigation.comPort),
        write(kConfigSection, kKeyCodeKey, keyKit.keyCode),
        write(kInstInfoSection, kInstRnavi, navigation.id),
        write(kInstInfoSection, kInstNavi, navigation.baseId),
        write(kInstInfoSection, kInstRcar, vehicle.id),
        write(kInstInfoSection, kInstCar, vehicle.baseId),
    };
    if (vehicle.traits.tripIniCar != 0) {
        writes.push_back(write(kConfigSection, kCarKey, vehicle.traits.tripIniCar));
    }
    writes.push_back(write(kInstInfoSection, kInstKey, keyKit.id));
    writes.push_back(write(kInstInfoSection, kInstTrip, trip.id));
    return writes;
}

RecordedIds ReadRecordedIds(std::string_view tripIni) {
    const auto value = [tripIni](std::string_view key, std::string_view missing) {
        const std::optional<std::string> found = FindIniValue(tripIni, kInstInfoSection, key);
        // Leading blanks and a sign allowed, digits up to the first other character, no digits give
        // 0; out of range saturates.
        return ReadLeadingDecimal(found ? std::string_view(*found) : missing).value;
    };
    RecordedIds ids;
    ids.trip = value(kInstTrip, "1");
    ids.vehicle = value(kInstCar, "-1");
    if (const std::int32_t rcar = value(kInstRcar, "-1"); rcar != -1) {
        ids.vehicle = rcar;
    }
    ids.navigation = value(kInstNavi, "-1");
    if (const std::int32_t rnavi = value(kInstRnavi, "-1"); rnavi != -1) {
        ids.navigation = rnavi;
    }
    ids.key = value(kInstKey, "-1");
    return ids;
}

std::span<const std::string> TripIniPlaces() {
    static const std::vector<std::string> places = [] {
        std::vector<const PlatformLayout*> layouts;
        for (const PlatformLayout& layout : PlatformLayouts()) {
            layouts.push_back(&layout);
        }
        std::ranges::stable_sort(layouts, {}, &PlatformLayout::readBackOrder);
        std::vector<std::string> names;
        for (const PlatformLayout* layout : layouts) {
            std::string name = std::string(layout->tripFolder) + "/" + std::string(kTripIniName);
            if (std::ranges::find(names, name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
        return names;
    }();
    return places;
}

std::optional<CardTripIni> FindCardTripIni(const std::filesystem::path& root) {
    // The card's own primitives resolve each place beneath the root without following links and
    // open only a regular file, without blocking.
    const CardRoot card{root};
    for (const std::string& place : TripIniPlaces()) {
        const std::filesystem::path path = card.Path() / std::filesystem::path(place);
        if (!Exists(card, path)) {
            continue;
        }
        // Only the first part of a huge file is read: it can neither stall the read-back nor exhaust
        // its memory, and the keys that stand in that part are still found.
        std::optional<std::string> bytes = ReadCardFile(card, path, kMaxTripIniSize, Oversize::kFirstBytes);
        return CardTripIni{place, bytes ? std::move(*bytes) : std::string()};
    }
    return std::nullopt;
}

}  // namespace norvel
