// The card's filesystem as a whole: how its writes reach the card, and its free space.

#include "install/card/CardFilesystem.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "install/card/CardEntry.h"
#include "install/card/PreparedFile.h"

namespace norvel {

namespace fs = std::filesystem;

namespace {

constexpr unsigned long kFuseMagic = 0x65735546;
constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kRamfsMagic = 0x858458f6;

// The magic number of the card's filesystem; 0 when it cannot be had.
unsigned long FilesystemType(const CardRoot& card) {
    struct statfs fs {};
    return card.IsOpen() && ::fstatfs(card.Fd(), &fs) == 0 ? static_cast<unsigned long>(fs.f_type) : 0;
}

}  // namespace

bool SyncFolderOf(const CardRoot& card, const fs::path& path) {
    const CardEntry entry = OpenEntry(card, path);
    return entry.ok() && SyncFolder(entry);
}

bool SyncfsReachesCard(const CardRoot& card) {
    // The kernel's FUSE client does not pass a syncfs on to the driver (fusefat, exfat-fuse, NTFS-3G),
    // so on FUSE each file and folder is flushed by itself.
    const unsigned long type = FilesystemType(card);
    return type != 0 && type != kFuseMagic;
}

bool SyncFilesystem(const CardRoot& card) {
    return card.IsOpen() && ::syncfs(card.Fd()) == 0;
}

namespace {

// Named as a temporary copy is, so that what a kill leaves of it is cleared away as those are.
constexpr std::string_view kProbePrefix = ".cluster-probe.";

// The card's allocation unit as the card itself allocates it: the blocks a file of one byte holds,
// written, flushed so that the driver counts them, and removed again. A FUSE
// driver's statvfs unit need not be its cluster (exfat-fuse on a card aligned to 4 MiB counts blocks
// of one size and clusters of another), but the blocks of its files are whole clusters. 0 when no
// probe can be written (a full or read-only card).
std::uint64_t ProbeCluster(const CardRoot& card) {
    RemoveCopyLeftovers(card, card.Path());
    std::uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint32_t>(::getpid());
    }
    const std::string name =
        std::string(kProbePrefix) + std::to_string(100000 + random % 900000) + ".norvel-tmp";
    const int fd =
        ::openat(card.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    struct stat st {};
    const bool written = ::write(fd, "p", 1) == 1 && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    ::unlinkat(card.Fd(), name.c_str(), 0);
    return written ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

}  // namespace

std::optional<CardSpace> FreeSpace(const CardRoot& card) {
    if (!card.IsOpen()) {
        return std::nullopt;
    }
    // The kernel's filesystems report their cluster as the unit; a FUSE driver's unit need not be
    // its cluster, so there a probe asks the card itself. The probe goes first: it takes away what an
    // earlier probe cut short left, before the free space is read.
    const unsigned long type = FilesystemType(card);
    const bool fuse = type == kFuseMagic;
    const std::uint64_t probed = fuse ? ProbeCluster(card) : 0;
    struct statvfs vfs {};
    if (::fstatvfs(card.Fd(), &vfs) != 0 || vfs.f_blocks == 0) {
        return std::nullopt;  // no size the driver could express, not an empty card
    }
    CardSpace space;
    space.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space.clusterBytes = vfs.f_frsize > 0 ? vfs.f_frsize : 1;
    space.foldersTakeClusters = type != kTmpfsMagic && type != kRamfsMagic;
    // A driver that counts a file's blocks by its bytes (fusefat: one 512-byte block for a byte)
    // tells nothing of its cluster there; exfat-fuse and the kernel's filesystems count clusters.
    if (probed > 512) {
        space.clusterBytes = std::max(probed, space.clusterBytes);
        return space;
    }
    if (fuse && vfs.f_files > 0) {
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
