// The card's filesystem as a whole: how its writes reach the card, and its free space.
#include "install/FilePrimitives.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "install/CardEntry.h"

namespace norvel {

namespace fs = std::filesystem;

bool SyncFolderOf(const CardRoot& card, const fs::path& path) {
    const CardEntry entry = OpenEntry(card, path);
    return entry.ok() && SyncFolder(entry);
}

bool SyncfsReachesCard(const CardRoot& card) {
    // The kernel's FUSE client does not pass a syncfs on to the driver (fusefat, exfat-fuse, NTFS-3G),
    // so on FUSE each file and folder is flushed by itself.
    constexpr unsigned long kFuseMagic = 0x65735546;
    struct statfs fs {};
    return card.IsOpen() && ::fstatfs(card.Fd(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) != kFuseMagic;
}

bool SyncFilesystem(const CardRoot& card) {
    return card.IsOpen() && ::syncfs(card.Fd()) == 0;
}

std::optional<CardSpace> FreeSpace(const CardRoot& card) {
    struct statvfs vfs {};
    if (!card.IsOpen() || ::fstatvfs(card.Fd(), &vfs) != 0) {
        return std::nullopt;
    }
    if (vfs.f_blocks == 0) {
        return std::nullopt;  // a size the driver could not express, not an empty card
    }
    CardSpace space;
    space.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space.clusterBytes = vfs.f_frsize > 0 ? vfs.f_frsize : 1;
    space.fuse = !SyncfsReachesCard(card);
    if (space.fuse && vfs.f_files > 0) {
        // fusefat reports 1 KiB units on a FAT16 card of 2 KiB clusters, but one "file" per cluster,
        // as exfat-fuse does: the size over that count, down to a power of two, is the cluster. A
        // driver that counts real files gives a larger unit, which only makes the check stricter.
        constexpr std::uint64_t kLargestCluster = 1 << 20;
        const std::uint64_t perFile =
            static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize / static_cast<std::uint64_t>(vfs.f_files);
        std::uint64_t cluster = space.clusterBytes;
        while (cluster * 2 <= std::min(perFile, kLargestCluster)) {
            cluster *= 2;
        }
        space.clusterBytes = cluster;
    }
    return space;
}

}  // namespace norvel
