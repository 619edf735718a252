// The desktop's disk service, UDisks2, over the system bus: the filesystems it knows (mounted or
// not), mounting a card the desktop did not mount, and removing a card safely.
//
// As with the mount table, the answer is kept apart from the asking (`platform/UDisksObjects.h`): the
// service's object tree is read into plain maps (`UDisksObjects`), and pure functions turn it into
// block descriptors (`ParseUDisksObjects`) and those into drive-list entries (`AddUDisksFilesystems`),
// so tests feed them their own trees. Everything that talks to the bus opens its own connection with a
// time-out, so it may run on any thread; where no bus or no service answers, the callers fall back to the
// mount table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UDisksObjects.h"
#include "platform/Volumes.h"

struct sd_bus;

namespace norvel {

// How a request to the service ended.
enum class UDisksOutcome {
    kDone,
    kBusy,          // the card is still in use: nothing was forced
    kRefused,       // not authorised, or the user dismissed the question
    kNotRemovable,  // the service does not know the card, or cannot remove it
    kNoService,     // no system bus, or no UDisks2 on it
    kNotSupported,  // the service cannot do it for this filesystem (a check of exFAT in 2.9)
    kFailed,
};

struct UDisksResult {
    UDisksOutcome outcome = UDisksOutcome::kFailed;
    std::string device;      // the block device acted on, when known
    std::string mountPoint;  // where a mount put the filesystem
    std::string reason;      // the service's own words (its error name and message); empty on success
};

// The Korean line the window shows for the end of a mount or of a safe removal.
std::string_view MountOutcomeText(UDisksOutcome outcome);
std::string_view EjectOutcomeText(UDisksOutcome outcome);

// Time limits of the calls: a listing must not hold a refresh long; a mount or a removal may wait for
// the user to answer the desktop's authorisation question, and for the card's data to reach it.
inline constexpr std::uint64_t kUDisksQueryTimeoutUs = 2'000'000;
inline constexpr std::uint64_t kUDisksActionTimeoutUs = 120'000'000;
// A check or a repair reads the whole filesystem: a minute for a 32 GB card, more on a slow reader.
inline constexpr std::uint64_t kUDisksCheckTimeoutUs = 900'000'000;

// The service's object tree; nothing when there is no bus or no service on it (`why` says why).
bool QueryUDisksObjects(UDisksObjects& objects, std::string* why = nullptr);
// The block devices the service knows; nothing when it cannot be asked.
bool QueryUDisksBlocks(std::vector<UDisksBlock>& blocks, std::string* why = nullptr);

// Mounts the filesystem on `device` (its /dev path) where the service mounts removable media.
UDisksResult MountThroughUDisks(const std::string& device);

// Removes safely the card that holds the device `deviceNumber` (st_dev of a folder on it): flushes
// and unmounts each of its mounted filesystems, then powers its drive off (or ejects it, or detaches
// a loop device). A busy filesystem stops it before anything is forced.
UDisksResult EjectThroughUDisks(std::uint64_t deviceNumber);

// Unmounts the filesystem of `block` through the service after flushing it; never by force, so a
// filesystem in use stays mounted (kBusy).
UDisksResult UnmountThroughUDisks(const UDisksBlock& block);

// Whether the service can check and repair filesystems of type `fsType`: kDone, or kNotSupported
// with the service's reason (a tool it lacks, a type it does not handle).
UDisksResult CanCheckThroughUDisks(const std::string& fsType);

enum class FilesystemCheck { kCheck, kRepair };

// Runs the service's Check (or Repair) of the unmounted filesystem of `block`; on kDone `answer` is
// the method's own: consistent (or repaired). The service needs the filesystem unmounted.
UDisksResult CheckThroughUDisks(const UDisksBlock& block, FilesystemCheck what, bool& answer);

// Tells when the service announces a change of its drives, filesystems or mounts (objects added or
// removed, properties changed). The window watches Fd() for reading and calls Process() then.
class UDisksWatch {
  public:
    UDisksWatch();
    UDisksWatch(const UDisksWatch&) = delete;
    UDisksWatch& operator=(const UDisksWatch&) = delete;
    ~UDisksWatch();

    // Whether the bus could be watched (the service itself may come later).
    bool Valid() const { return bus_ != nullptr && !lost_; }
    int Fd() const;
    // Handles what arrived; true when the service announced a change. A lost bus makes it invalid.
    bool Process();

  private:
    sd_bus* bus_ = nullptr;
    bool changed_ = false;
    bool lost_ = false;
};

}  // namespace norvel
