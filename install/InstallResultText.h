// The texts an installation's result is shown with: the message box, and the details under it
// (also in norvel-cli --verbose and the support log). Korean, as the head unit's dealers read them.
#pragma once

#include <cstdint>
#include <string>

#include "install/InstallOutcome.h"

namespace norvel {

// The details as lines of Korean text; empty when there is nothing to tell.
std::string InstallDetailsText(const InstallDetails& details, bool success);

// How much room an installation needs on the card and how much it has, in MB of 1024 × 1024 bytes
// with one decimal (the need rounded up, the free space down), for the details of code 22.
std::string CardRoomText(std::uint64_t bytesNeeded, std::uint64_t bytesFree);

// The text of the result message box.
std::string InstallResultMessage(bool success, int errorCode);

}  // namespace norvel
