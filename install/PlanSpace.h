// The space a plan needs on the card (code 22): what the installation allocates while it prepares
// its files beside the old ones, before anything is given back.
#pragma once

#include "install/InstallPlan.h"

namespace norvel {

// Bytes of FAT or exFAT directory entries a name takes, at most: the short entry, the stream or
// checksum entry, and a long-name entry per 13 characters (a UTF-8 byte counts as a character).
std::uint64_t DirectoryEntryBytes(std::size_t nameLength);

// Sets the plan's bytesNeeded from its ops and its cluster size: every folder made, every file
// written under its temporary name, and the growth of every folder that receives new entries (the
// temporary names, and the real names their renames may write beside them), a cluster at least,
// where folders take clusters at all.
void CountPlanSpace(InstallPlan& plan);

}  // namespace norvel
