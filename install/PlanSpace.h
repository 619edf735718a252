// The space a plan needs on the card (code 22), worked out op by op as the runner uses it; on a card
// short of the peak, the batches and in-place writes that still let it fit.
#pragma once

#include "install/InstallPlan.h"

namespace norvel {

// Sets the plan's bytesNeeded and fitsInBatches from its ops, its cluster size and free bytes; on a
// card where the peak does not fit but batches do, marks the ops that go into place early
// (commitBefore) or are overwritten in place (inPlace). `directoriesInClusters`: a folder grows by a
// cluster as its entries fill one (FAT and exFAT through FUSE).
void CountPlanSpace(InstallPlan& plan, bool directoriesInClusters);

}  // namespace norvel
