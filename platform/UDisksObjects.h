// The answer of the desktop's disk service, UDisks2, kept apart from the asking: the object tree as
// the bus message carries it, read into plain maps, and the pure functions that turn it into block
// descriptors and drive-list entries. Tests feed them trees of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/Volumes.h"

struct sd_bus_message;

namespace norvel {

// The service's interfaces that the drive list reads.
inline constexpr const char* kUDisksBlockInterface = "org.freedesktop.UDisks2.Block";
inline constexpr const char* kUDisksFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
inline constexpr const char* kUDisksPartitionInterface = "org.freedesktop.UDisks2.Partition";
inline constexpr const char* kUDisksLoopInterface = "org.freedesktop.UDisks2.Loop";
inline constexpr const char* kUDisksDriveInterface = "org.freedesktop.UDisks2.Drive";

// A property value as the parser reads it: booleans; every integer type widened to 64 bits; strings
// and object paths; byte arrays as strings (without their terminating NUL); arrays of strings, of
// object paths or of byte arrays as lists of strings. Other types are skipped.
using UDisksValue = std::variant<bool, std::uint64_t, std::string, std::vector<std::string>>;
using UDisksProperties = std::map<std::string, UDisksValue>;
// Interface name -> its properties.
using UDisksInterfaces = std::map<std::string, UDisksProperties>;
// Object path -> its interfaces: the answer of the ObjectManager's GetManagedObjects.
using UDisksObjects = std::map<std::string, UDisksInterfaces>;

// One block device as UDisks2 describes it, with what its drive says about removing it.
struct UDisksBlock {
    std::string objectPath;
    std::string device;              // "/dev/sdb1", "/dev/loop0"
    std::uint64_t deviceNumber = 0;  // the kernel's dev_t, as st_dev and the mount table give it
    std::string label;
    std::string fsType;  // "vfat", "ext4", ...; empty when it carries no known filesystem
    std::uint64_t size = 0;
    bool hintSystem = true;  // the service's word that this is no user's removable medium
    bool hintIgnore = false;
    bool hasFilesystem = false;  // it can be mounted
    std::vector<std::string> mountPoints;
    std::string drive;           // object path of its drive; empty for none (loop devices)
    std::string partitionTable;  // object path of the whole device, for a partition; else empty
    bool loop = false;           // a loop device itself (not its partitions)
    bool driveRemovable = false;
    bool driveEjectable = false;
    bool driveCanPowerOff = false;
};

// Reads the ObjectManager's answer, a{oa{sa{sv}}}, into `objects`; an sd-bus error code when the
// message does not hold one.
int ReadManagedObjects(sd_bus_message* m, UDisksObjects& objects);

// The block devices of the object tree, in device-number order.
std::vector<UDisksBlock> ParseUDisksObjects(const UDisksObjects& objects);

// Whether the card that `block` lies on can be taken out through the service: a loop device (to be
// detached), or a drive that can be powered off, ejected or has removable media; never one the
// service hints as a system disk.
bool CanRemoveThroughUDisks(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks);

// The mounted filesystems that go with `target` when its card is taken out: every one on its loop
// device when it lies on one, else every one on its drive (all partitions of a card, not only the
// chosen one), in device-number order; none for a block on neither.
std::vector<const UDisksBlock*> MountedFilesystemsOnCard(const UDisksBlock& target,
                                                         const std::vector<UDisksBlock>& blocks);

// Joins the service's view to the mount table's volumes (which come before any `--card` folder):
// each mounted volume whose device the service knows gets its device path, the service's system
// hint and whether it can be removed; then every filesystem that is not mounted, not hinted as
// system and not to be ignored is added as an entry that is not opened yet (no root path,
// "NAVI · 7.4 GB (열지 않음)"), at position `insertAt` (the end when beyond it).
void AddUDisksFilesystems(std::vector<Volume>& volumes, const std::vector<UDisksBlock>& blocks,
                          std::size_t insertAt);

// The loop device a block belongs to: itself, or the loop device whose partition it is.
const UDisksBlock* LoopOf(const UDisksBlock& block, const std::vector<UDisksBlock>& blocks);

}  // namespace norvel
