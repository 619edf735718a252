// Which trip player build an installation copies for a vehicle, navigation device and trip type,
// and the name it takes on the card.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/Catalogue.h"

namespace norvel {

struct TripPlayerNames {
    std::string source;       // file name in the processor folder of Data
    std::string destination;  // file name in the trip folder; empty where nothing is deployed
};

TripPlayerNames SelectTripPlayer(const Vehicle& vehicle, const Navigation& navigation, const TripType& trip);

// The car model a vehicle of the CAN class stands for ("HG-2013", "HG", "K7"): it names both the
// CAN trip player family and the theme resource of such a car. Empty for every other vehicle.
std::string_view CanBusModel(const Vehicle& vehicle);

}  // namespace norvel
