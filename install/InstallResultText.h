// The texts an installation's result is shown with: the message box, and the details under it
// (also in norvel-cli --verbose and the support log). Korean, as the head unit's dealers read them.
#pragma once

#include <string>

#include "install/InstallOutcome.h"

namespace norvel {

// The details as lines of Korean text; empty when there is nothing to tell.
std::string InstallDetailsText(const InstallDetails& details, bool success);

// The text of the result message box.
std::string InstallResultMessage(bool success, int errorCode);

}  // namespace norvel
