// The space a plan needs on the card (code 22): what the installation allocates while it prepares
// its files beside the old ones, before anything is given back.
#pragma once

#include "install/InstallPlan.h"

namespace norvel {

// Sets the plan's bytesNeeded from its ops and its cluster size: every folder made, every file
// written under its temporary name, and the growth of every folder that receives new entries (the
// temporary names, and the real names their renames may write beside them), a cluster at least,
// where folders take clusters at all.
void CountPlanSpace(InstallPlan& plan);

}  // namespace norvel
