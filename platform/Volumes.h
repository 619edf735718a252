// The mounted volumes a file manager would show, standing in for the drive letters of the drive list.
//
// Discovery has two halves kept apart: parsing the kernel's mount table (`ParseMountInfo`,
// `ShownMounts`: pure functions over text, fed by tests and the fuzzer) and querying the system about
// each mount (label, removable flag: `VolumeQuery`, which reads a sysfs-like tree and a by-label
// folder whose roots tests replace with their own folders).
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialWorker.h"

namespace norvel {

// One entry of the drive list.
struct Volume {
    std::string displayName;       // what the list shows, e.g. "NAVI · 7.4 GB"
    std::string rootPath;          // the volume's root folder, always ending with "/"
    std::string typeText;          // "Removable Disk", "Local Disk", "Remote Drive", "CD-ROM Disk", ...
    std::string label;             // the volume label, empty when it has none
    std::string fsType;            // "vfat", "exfat", "ext4", ...; empty when unknown
    std::uint64_t totalBytes = 0;  // size of the filesystem; 0 when unknown
    std::uint64_t freeBytes = 0;   // room the user may still fill
    bool removable = false;
    bool own = false;  // one of the computer's own volumes (see ArrangeDriveList)
    // From the desktop's disk service, where it runs (platform/UDisks.h):
    bool mounted = true;             // false: known but not opened yet, rootPath is empty
    std::string device;              // the block device ("/dev/sdb1"); empty when unknown
    std::uint64_t deviceNumber = 0;  // its dev_t, 0 when unknown
    bool system = false;             // hinted as a system disk by the service
    bool ejectable = false;          // can be removed safely through the service
};

// Kinds of drive, with the codes of the original drive-type query.
enum class DriveType : int {
    kUnknown = 0,
    kNoRootDir = 1,
    kRemovable = 2,
    kFixed = 3,
    kRemote = 4,
    kCdRom = 5,
    kRamDisk = 6,
};

// "Unknown Disk", "Drive no root dir", "Removable Disk", "Local Disk", "Remote Drive", "CD-ROM Disk",
// "RAM Disk"; empty for any other code.
std::string_view DriveTypeText(DriveType type);

// One line of /proc/self/mountinfo, with the octal escapes (\040 and the like) decoded.
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;        // the folder of the filesystem mounted here; "/" unless a bind mount
    std::string mountPoint;  // where it is mounted
    std::string fsType;      // "vfat", "fuseblk", "nfs4", ...
    std::string source;      // "/dev/sdb1", "server:/export", ...
};

// Every well-formed line of a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The entries a file manager would show, in mount-table order: block-device filesystems, removable
// and optical media and network shares; no pseudo, overlay, squashfs or autofs filesystems, no bind
// mounts (root other than "/"), a device mounted in several places only once (its first mount), and
// of several mounts on one folder only the last, the one the folder reaches.
std::vector<MountEntry> ShownMounts(const std::vector<MountEntry>& entries);

// The drive type of a shown mount from its filesystem type and the device's removable flag.
DriveType DriveTypeOf(const MountEntry& entry, bool removable);

// A size as the drive list shows it, in units of 1024 as the original's file manager counts them:
// "7.4 GB", "29.7 GB", "931 GB", "512 MB".
std::string SizeText(std::uint64_t bytes);

// The drive-list text of a volume: its label, or the type text when it has none, then its size
// ("NAVI · 7.4 GB"; the name alone when the size is unknown).
//
// The original showed the drive letter in parentheses first, then the label. A mount point is no
// short name: it is often long (/media/user/1234-ABCD) and would push the label out of a narrow
// list. The name the user gave the card comes first, and the size tells a card from a disk; the
// whole mount point is in the tool tip and the chosen-drive line (VolumeDetails).
std::string VolumeDisplayName(std::string_view labelOrType, std::uint64_t totalBytes);

// What the drive list says of a card the desktop's disk service knows but nobody has mounted yet;
// it follows the name and size ("NAVI · 7.4 GB (열지 않음)"). Choosing the entry mounts the card.
inline constexpr std::string_view kNotOpenedMark = "(열지 않음)";

// The volume told in full, in two lines: the mount point, then the filesystem, the size and the
// free space ("vfat · 7.4 GB · 남은 공간 3.1 GB"); for a card not opened yet its device, then the
// filesystem, the size and kNotOpenedMark.
std::string VolumeDetails(const Volume& volume);

// The folders that make a volume one of the computer's own: the system's root, /usr, /home, /boot
// and the program folder, with links resolved.
std::vector<std::string> OwnFolders(const std::filesystem::path& programFolder);

// Puts the drive list in the order it is shown: removable volumes first, otherwise in the order
// given. Marks `own` on each volume that holds one of `ownFolders` (the volume with the longest
// root folder above it), so that the system's disks are told from a card.
void ArrangeDriveList(std::vector<Volume>& volumes, const std::vector<std::string>& ownFolders);

// Where the query looks. Tests point these at folders of their own.
struct VolumeQueryPaths {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysBlock = "/sys/dev/block";     // <major>:<minor> links into the device tree
    std::filesystem::path byLabel = "/dev/disk/by-label";  // label -> device links
};

// Turns shown mounts into volumes: label, removable flag, type text, display name.
class VolumeQuery {
  public:
    explicit VolumeQuery(VolumeQueryPaths paths = {});

    // The volumes of the mount table text given (read from paths.mountInfo by `List`).
    std::vector<Volume> VolumesOf(std::string_view mountInfoText) const;
    // The volumes mounted now; empty when the mount table cannot be read.
    std::vector<Volume> List() const;

    // The label of a block device (its /dev path), decoded from the by-label folder; empty if none.
    std::string LabelOf(const std::string& devicePath) const;
    // The label the filesystem mounted at `entry.mountPoint` reports itself (FS_IOC_GETFSLABEL on its
    // root: ext4, btrfs, xfs and others), for systems without udev and so without a by-label folder.
    // Empty when the folder no longer reaches that filesystem or it does not tell.
    static std::string MountedLabelOf(const MountEntry& entry);
    // Whether the device major:minor, or the disk a partition belongs to, is removable.
    bool IsRemovable(std::uint32_t major, std::uint32_t minor) const;
    // The filesystem type of the mount that holds `folder`; empty when the table says nothing.
    std::string FilesystemOf(const std::string& folder) const;

  private:
    VolumeQueryPaths paths_;
};

// A folder given on the command line (`--card DIR`) listed as one more volume: the folder made
// absolute, root path with a trailing "/", no label, so the display name starts with the type text
// ("Removable Disk" when the folder lies on a removable device, else "Local Disk").
Volume FolderVolume(const std::filesystem::path& folder, const VolumeQuery& query = VolumeQuery());

// What the window calls to (re)fill the drive list: the mounted volumes, then the extra folders.
class VolumeSource {
  public:
    virtual ~VolumeSource() = default;
    virtual std::vector<Volume> Volumes() const = 0;
};

// Tells when the mount table changed: the kernel marks the open mount table with POLLPRI (and
// POLLERR) after every mount and unmount. The window watches Fd() for that "exception" condition
// (a QSocketNotifier of that type), then calls Rearm() and restarts its refresh timer.
class MountTableWatch {
  public:
    explicit MountTableWatch(const std::filesystem::path& mountInfo = "/proc/self/mountinfo");
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;
    ~MountTableWatch();

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Waits up to `timeoutMs` for a change (0: just looks); a change seen is acknowledged.
    bool WaitForChange(int timeoutMs);
    // Reads the table to its end so that the next change is reported again.
    void Rearm();

  private:
    int fd_ = -1;
};

// The system's mounted volumes, then (with `askDiskService`, where UDisks2 answers on the system
// bus) the filesystems it knows that nobody has mounted, then the given folders.
std::unique_ptr<VolumeSource> MakeSystemVolumeSource(std::vector<std::filesystem::path> extraFolders,
                                                     VolumeQueryPaths paths = {}, bool askDiskService = true);

// A source whose first list is asked of `source` at once, by `worker`, so that it is ready or nearly
// when it is first wanted: the mount table and the disk service are read beside whatever the caller
// does meanwhile. That first list is handed out once; every later list is asked for when wanted. The
// object's end waits for the prefetch, which the worker runs before it ends.
class PrefetchedVolumeSource : public VolumeSource {
  public:
    PrefetchedVolumeSource(std::shared_ptr<const VolumeSource> source, SerialWorker& worker);
    ~PrefetchedVolumeSource() override;
    PrefetchedVolumeSource(const PrefetchedVolumeSource&) = delete;
    PrefetchedVolumeSource& operator=(const PrefetchedVolumeSource&) = delete;
    std::vector<Volume> Volumes() const override;

  private:
    std::shared_ptr<const VolumeSource> source_;
    mutable std::mutex mutex_;
    mutable std::future<std::vector<Volume>> first_;
};

}  // namespace norvel
