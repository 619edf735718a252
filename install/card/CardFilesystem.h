// The card's filesystem as a whole: how its writes reach the card, its flushes, its free space and
// its cluster.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "install/card/CardRoot.h"

namespace norvel {

// Flushes the folder that holds `path`.
bool SyncFolderOf(const CardRoot& card, const std::filesystem::path& path);

// Whether a syncfs of the card makes its files durable; false on FUSE, whose kernel client does not
// pass it on to the driver.
bool SyncfsReachesCard(const CardRoot& card);

// Free space for the user and the allocation unit of the card's filesystem. Nothing when the card
// reports no size at all (fusefat on a card of 512-byte clusters reports 0 total and 0 free). The
// unit is measured on the card: a probe file of one byte is written in its root, its blocks read and
// the probe removed, since a FUSE driver's statvfs unit need not be its cluster; where the driver
// counts a file's blocks by its bytes (fusefat), the cluster is taken from the cluster count.
struct CardSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t clusterBytes = 1;
    // A folder takes clusters of the card as its entries fill them (FAT, exFAT, ext4); not in memory
    // (tmpfs).
    bool foldersTakeClusters = true;
};
std::optional<CardSpace> FreeSpace(const CardRoot& card);

// `bytes` rounded up to whole allocation units of `unit` bytes.
constexpr std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// Flushes everything written to the filesystem that holds the card.
bool SyncFilesystem(const CardRoot& card);

}  // namespace norvel
