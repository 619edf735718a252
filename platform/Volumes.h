// The mounted volumes a file manager would show, standing in for the drive letters of the drive list.
//
// Discovery has two halves kept apart: parsing the kernel's mount table (`ParseMountInfo`,
// `ShownMounts`: pure functions over text, fed by tests and the fuzzer) and querying the system about
// each mount (label, removable flag: `VolumeQuery`, which reads a sysfs-like tree and a by-label
// folder whose roots tests replace with their own folders).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

// One entry of the drive list.
struct Volume {
    std::string displayName;  // what the list shows, e.g. "(/dev/sdb1) NAVI"
    std::string rootPath;     // the volume's root folder, always ending with "/"
    std::string typeText;     // "Removable Disk", "Local Disk", "Remote Drive", "CD-ROM Disk", ...
    std::string label;        // the volume label, empty when it has none
    bool removable = false;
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

// The drive-list text of a volume: "(" + its root folder without the trailing "/" ("/" for the
// system's root) + ") " + the label, or the type text when there is no label.
//
// The original showed the drive letter in parentheses: the name the user also sees in the file
// manager and in every path. Here the mount point is that name: it is unique among the listed
// volumes, it is what the file manager's address bar shows and what the user typed for --card,
// while device names (/dev/sdb1) change from one insertion to the next and mean little to most users.
std::string VolumeDisplayName(std::string_view rootFolder, std::string_view labelOrType);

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

  private:
    VolumeQueryPaths paths_;
};

// A folder given on the command line (`--card DIR`) listed as one more volume: the folder made
// absolute, root path with a trailing "/", no label, so the display name ends with the type text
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

// The system's mounted volumes followed by the given folders.
std::unique_ptr<VolumeSource> MakeSystemVolumeSource(std::vector<std::filesystem::path> extraFolders,
                                                     VolumeQueryPaths paths = {});

}  // namespace norvel
