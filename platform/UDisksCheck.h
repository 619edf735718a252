// Checking and repairing a card's filesystem through UDisks2, the parts that need no bus: which of
// the service's filesystems a card argument names, and what the service's refusals mean. Tests feed
// them block lists and error texts of their own; the calls themselves are in `platform/UDisks.h`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UDisks.h"
#include "platform/UDisksObjects.h"

namespace norvel {

// What a card argument points at: a block device node, or a folder.
struct CardPlace {
    bool device = false;             // a block device; `deviceNumber` is the device it is (st_rdev)
    std::uint64_t deviceNumber = 0;  // for a folder: the filesystem it lies on (st_dev)
    std::string path;                // a folder: its canonical path; a device: its path as given
};

// The filesystem a check works on, or why there is none to check.
struct CheckTarget {
    const UDisksBlock* block = nullptr;
    std::string why;  // set when `block` is nullptr
};

// The service's filesystem that `place` names: the one on that device, or the one whose mount point
// the folder is. None for a folder that is no filesystem's root (a `--card` folder, a folder on a
// card), a device without a filesystem, one the service does not know, and one it hints as a system
// disk: the computer's own disks are never unmounted for a check.
CheckTarget FindCheckTarget(const std::vector<UDisksBlock>& blocks, const CardPlace& place);

// What a refusal of the service means, from its error name and message: kNotSupported where it
// cannot check that filesystem (2.9 says so in a plain error for exFAT, newer ones in NotSupported),
// kBusy for a filesystem in use or mounted meanwhile, kRefused, kNoService, else kFailed.
UDisksOutcome UDisksErrorOutcome(const std::string& errorName, const std::string& message);

}  // namespace norvel
