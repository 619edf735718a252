/*
 * Turns the kernel's mount table into the volumes of a drive list and watches that table for
 * changes. The text passes through ParseMountInfo and ShownMounts to VolumeQuery::VolumesOf, which
 * asks sysfs, the by-label links and the filesystem itself for what the table does not tell.
 * VolumeQuery keeps only its paths, so each call reads the system again. SystemVolumeSource lists
 * these volumes first and the extra folders last, with the disk service consulted in between;
 * PrefetchedVolumeSource hands out one list computed ahead on a worker. ArrangeDriveList is a
 * separate step that callers run on a finished list.
 */
#include "platform/Volumes.h"

#include "platform/UDisks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace norvel {

namespace fs = std::filesystem;

namespace {

// Filesystems that live on a block device of their own.
constexpr std::array kBlockFilesystems = {
    "vfat", "msdos", "exfat",    "ntfs", "ntfs3",   "ext2",    "ext3", "ext4",   "btrfs",    "xfs",
    "f2fs", "jfs",   "reiserfs", "hfs",  "hfsplus", "iso9660", "udf",  "nilfs2", "bcachefs", "zfs",
};
// Both names are in kBlockFilesystems too, which is what gets a disc through ShownMounts; this
// list only selects the CD-ROM type afterwards.
constexpr std::array kOpticalFilesystems = {"iso9660", "udf"};
constexpr std::array kNetworkFilesystems = {
    "nfs",         "nfs4",        "cifs",          "smb3",  "smbfs",      "ncpfs",
    "afs",         "ceph",        "glusterfs",     "davfs", "fuse.sshfs", "fuse.curlftpfs",
    "fuse.davfs2", "fuse.rclone", "fuse.smbnetfs",
};

// Because `value` is a string_view, `==` compares characters, not pointers. The whole name must
// match, so a FUSE type needs its full "fuse.xxx" spelling in the list.
template <std::size_t N>
bool OneOf(const std::array<const char*, N>& names, std::string_view value) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return value == name; });
}

bool IsNetwork(const MountEntry& e) {
    return OneOf(kNetworkFilesystems, e.fsType);
}

bool IsBlock(const MountEntry& e) {
    if (OneOf(kBlockFilesystems, e.fsType)) {
        return true;
    }
    // FUSE drivers of disk filesystems (ntfs-3g, exfat-fuse) name the device they serve.
    return e.fsType.rfind("fuse", 0) == 0 && e.source.rfind("/dev/", 0) == 0;
}

// mountinfo writes space, tab, newline and backslash in names as \ooo.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound keeps `i + 3` inside the text, so an escape cut off at the end is copied as it
        // stands. For "\040" the value is 0 * 64 + 4 * 8 + 0 = 32, a space; `i += 3` and the
        // loop's own step then pass over all four characters.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto octal = [](char c) { return c >= '0' && c <= '7'; };
            if (octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
                const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
                // Three octal digits reach \777 = 511, more than a byte holds. Anything above \377
                // stays literal text.
                if (value <= 0xFF) {
                    out.push_back(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// udev writes unsafe characters of a label link's name as \xHH.
std::string UnescapeUdev(std::string_view text) {
    std::string out;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "\x20" becomes 2 * 16 + 0 = 32, a space. A backslash without "x" and two hex digits
        // after it is kept unchanged.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Splits at runs of blanks without yielding empty words. The words are views into `line`, so the
// text behind it must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

bool ParseInt(std::string_view text, std::uint32_t& out) {
    // Nine digits give at most 999,999,999, which fits both the 32-bit result and the `int` that
    // ParseMountInfo casts ids to, so the loop needs no overflow check. `out` is written only on
    // success.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    out = value;
    return true;
}

// The closing slash makes prefix tests on paths stop at folder borders: "/home" is a prefix of
// "/homework", but "/home/" is not. An empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path.push_back('/');
    }
    return path;
}

// Reads to the end of the stream instead of asking for a size first, since files in /proc report a
// size of 0. A file that cannot be opened gives empty text, which the callers take as no mounts or
// no flag.
std::string ReadSmallFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    return text;
}

// Size and free room of the filesystem at `v.rootPath`; left 0 when it cannot be asked.
void FillSpace(Volume& v) {
    struct statvfs st {};
    if (::statvfs(v.rootPath.c_str(), &st) == 0) {
        // Block counts are in units of f_frsize, and the cast makes the product 64 bits wide. The
        // free room uses f_bavail, not f_bfree, so blocks reserved for the superuser are not
        // counted.
        v.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
        v.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }
}

}  // namespace

std::string_view DriveTypeText(DriveType type) {
    switch (type) {
        case DriveType::kUnknown:
            return "Unknown Disk";
        case DriveType::kNoRootDir:
            return "Drive no root dir";
        case DriveType::kRemovable:
            return "Removable Disk";
        case DriveType::kFixed:
            return "Local Disk";
        case DriveType::kRemote:
            return "Remote Drive";
        case DriveType::kCdRom:
            return "CD-ROM Disk";
        case DriveType::kRamDisk:
            return "RAM Disk";
    }
    return {};
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without a newline still counts: `end` becomes the text size, and `start`
            // then lands past it and ends the loop.
            end = text.size();
        }
        const std::vector<std::string_view> w = Words(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(w.begin(), w.end(), std::string_view("-"));
        // The number of optional fields varies, so type and source are located from the dash, not
        // by a fixed index. In "36 35 8:1 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the dash is word
        // 7, counted from 0. At least six words must come before it and two after it, which makes
        // the indexing below valid.
        if (w.size() < 6 || dash == w.end() || dash - w.begin() < 6 || w.end() - dash < 3) {
            continue;
        }
        MountEntry e;
        std::uint32_t id = 0;
        std::uint32_t parent = 0;
        const std::size_t colon = w[2].find(':');
        if (!ParseInt(w[0], id) || !ParseInt(w[1], parent) || colon == std::string_view::npos ||
            !ParseInt(w[2].substr(0, colon), e.major) || !ParseInt(w[2].substr(colon + 1), e.minor)) {
            continue;
        }
        e.mountId = static_cast<int>(id);
        e.parentId = static_cast<int>(parent);
        // Unescaping has to wait until the line is split: a space in a folder name arrives as \040
        // and would otherwise break the name into two words.
        e.root = Unescape(w[3]);
        e.mountPoint = Unescape(w[4]);
        e.fsType = Unescape(dash[1]);
        e.source = Unescape(dash[2]);
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<MountEntry> ShownMounts(const std::vector<MountEntry>& entries) {
    std::vector<MountEntry> shown;
    std::set<std::pair<std::uint32_t, std::uint32_t>> devices;
    std::set<std::string> shares;
    std::set<std::string> mountPoints;
    for (const MountEntry& e : entries) {
        const bool network = IsNetwork(e);
        if (!network && !IsBlock(e)) {
            continue;
        }
        // A root other than "/" shows only a folder of a filesystem mounted elsewhere: a bind
        // mount. Btrfs names its subvolumes the same way, and those are volumes of their own.
        if (e.root != "/" && e.fsType != "btrfs") {
            continue;
        }
        // Shares are told apart by their source text, block filesystems by major:minor. `insert`
        // reports false for a key already seen, so the first mount of a source is kept and later
        // ones are dropped.
        const bool newSource =
            network ? shares.insert(e.source).second : devices.insert({e.major, e.minor}).second;
        if (!newSource) {
            continue;
        }
        // A later mount on the same folder hides the earlier one: the folder now reaches the later.
        if (!mountPoints.insert(e.mountPoint).second) {
            std::erase_if(shown, [&](const MountEntry& s) { return s.mountPoint == e.mountPoint; });
        }
        shown.push_back(e);
    }
    return shown;
}

// The order decides: a disc in a USB drive is reported as a CD-ROM even with `removable` set,
// because the filesystem type is tested before the flag.
DriveType DriveTypeOf(const MountEntry& entry, bool removable) {
    if (IsNetwork(entry)) {
        return DriveType::kRemote;
    }
    if (OneOf(kOpticalFilesystems, entry.fsType)) {
        return DriveType::kCdRom;
    }
    return removable ? DriveType::kRemovable : DriveType::kFixed;
}

std::string SizeText(std::uint64_t bytes) {
    constexpr std::array kUnits = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // The second condition stops at the last unit, so a huge size stays a larger number of PB
    // instead of running off the array.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // From 99.95 on, "%.1f" would round up to "100.0", so the decimal is dropped there: 99.9 GB is
    // followed by 100 GB. Plain bytes are whole numbers and never get one; 1536 bytes become 1.5
    // and print as "1.5 KB".
    if (unit == 0 || value >= 99.95) {
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    }
    return text;
}

std::string VolumeDisplayName(std::string_view labelOrType, std::uint64_t totalBytes) {
    std::string name(labelOrType);
    if (totalBytes > 0) {
        name += " · " + SizeText(totalBytes);
    }
    return name;
}

std::string VolumeDetails(const Volume& volume) {
    std::string folder = volume.mounted ? volume.rootPath : volume.device;
    // Drops the closing slash that rootPath carries, but keeps one character so that the root
    // folder still reads "/".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::vector<std::string> facts;
    if (!volume.fsType.empty()) {
        facts.push_back(volume.fsType);
    }
    if (volume.totalBytes > 0) {
        facts.push_back(SizeText(volume.totalBytes));
        if (volume.mounted) {
            facts.push_back("남은 공간 " + SizeText(volume.freeBytes));
        }
    }
    if (!volume.mounted) {
        facts.emplace_back(kNotOpenedMark);
    }
    std::string text = folder;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // The first fact opens the second line and the others follow after a dot. With no facts
        // the result is the folder alone, without a trailing newline.
        text += (i == 0 ? "\n" : " · ") + facts[i];
    }
    return text;
}

std::vector<std::string> OwnFolders(const fs::path& programFolder) {
    std::vector<std::string> folders;
    for (const fs::path& folder :
         {fs::path("/"), fs::path("/usr"), fs::path("/home"), fs::path("/boot"), programFolder}) {
        if (folder.empty()) {
            continue;
        }
        std::error_code ec;
        // Mount points are compared as text later, so links must be resolved here: if /home links
        // to /data/home, the volume mounted on /data is the one to mark. The weak form also
        // accepts a path whose last parts do not exist; on an error the folder is used unresolved.
        const fs::path resolved = fs::weakly_canonical(folder, ec);
        folders.push_back((ec ? folder : resolved).lexically_normal().string());
    }
    return folders;
}

// Each folder marks the one volume with the longest matching root. With volumes "/" and "/home/",
// a program in /home/x marks "/home/" and not "/". `holder` points into the vector, so the
// reordering has to come after this loop.
void ArrangeDriveList(std::vector<Volume>& volumes, const std::vector<std::string>& ownFolders) {
    for (const std::string& folder : ownFolders) {
        const std::string inside = WithSlash(folder);
        Volume* holder = nullptr;
        for (Volume& v : volumes) {
            // A card not opened yet has no folder to hold anything: in a root whose own "/" is not in
            // the mount table (a chroot, a container), its empty root path would claim every folder.
            if (v.mounted && inside.rfind(v.rootPath, 0) == 0 &&
                (holder == nullptr || v.rootPath.size() > holder->rootPath.size())) {
                holder = &v;
            }
        }
        if (holder != nullptr) {
            holder->own = true;
        }
    }
    // The stable form keeps the given order within the removable group and within the rest.
    std::stable_partition(volumes.begin(), volumes.end(), [](const Volume& v) { return v.removable; });
}

VolumeQuery::VolumeQuery(VolumeQueryPaths paths) : paths_(std::move(paths)) {}

std::string VolumeQuery::LabelOf(const std::string& devicePath) const {
    if (devicePath.rfind("/dev/", 0) != 0) {
        return {};
    }
    std::error_code ec;
    const std::string device = fs::path(devicePath).filename().string();
    struct stat deviceStat {};
    // The device number catches names that differ for the same device: a source may be
    // /dev/mapper/data while its by-label link leads to dm-0. Without a block device to compare
    // with, only names count.
    const bool haveDevice = ::stat(devicePath.c_str(), &deviceStat) == 0 && S_ISBLK(deviceStat.st_mode);
    for (fs::directory_iterator it(paths_.byLabel, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec) {
            // The loop condition tests the same `ec`, so leaving it set would end the scan at the
            // first entry that is not a readable link.
            ec.clear();
            continue;
        }
        // Links are usually relative, such as "../../sdb1", so only the last part is compared with
        // that of "/dev/sdb1". The cheap name test comes first and saves a stat call when it
        // matches.
        bool same = target.filename() == device;
        struct stat linkStat {};
        if (!same && haveDevice && ::stat(it->path().c_str(), &linkStat) == 0) {
            same = S_ISBLK(linkStat.st_mode) && linkStat.st_rdev == deviceStat.st_rdev;
        }
        if (same) {
            return UnescapeUdev(it->path().filename().string());
        }
    }
    return {};
}

std::string VolumeQuery::MountedLabelOf(const MountEntry& entry) {
    // Without blocking on a device that is going away, and never through a link.
    const int fd =
        ::open(entry.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string label;
    struct stat st {};
    // The folder may reach another filesystem by now; its label would name the wrong volume.
    if (::fstat(fd, &st) == 0 && major(st.st_dev) == entry.major && minor(st.st_dev) == entry.minor) {
        char buffer[FSLABEL_MAX + 1] = {};
        if (::ioctl(fd, FS_IOC_GETFSLABEL, buffer) == 0) {
            // The length is bounded, so a label that fills all FSLABEL_MAX bytes needs no
            // terminator.
            label.assign(buffer, ::strnlen(buffer, FSLABEL_MAX));
        }
    }
    ::close(fd);
    return label;
}

bool VolumeQuery::IsRemovable(std::uint32_t major, std::uint32_t minor) const {
    std::error_code ec;
    const fs::path link = paths_.sysBlock / (std::to_string(major) + ":" + std::to_string(minor));
    // Resolving the link yields the place in the device tree, which the steps below depend on: the
    // path names the bus, and its parent folder is the partition's disk. A device number with no
    // entry in sysfs counts as not removable.
    fs::path device = fs::canonical(link, ec);
    if (ec) {
        return false;
    }
    // Card readers and sticks on USB count as removable even when the medium claims otherwise,
    // as file managers show them.
    if (device.string().find("/usb") != std::string::npos) {
        return true;
    }
    // A partition has no flag of its own; its disk is the folder above it.
    for (int level = 0; level < 2 && !device.empty(); ++level) {
        // For a partition such as .../sdb/sdb1, level 0 finds no flag file and gets empty text,
        // then level 1 reads sdb/removable. A whole disk answers at level 0.
        const std::string flag = ReadSmallFile(device / "removable");
        if (!flag.empty()) {
            return flag[0] == '1';
        }
        device = device.parent_path();
    }
    return false;
}

// Searches the full table and not ShownMounts, so a folder on tmpfs or an overlay gets its type as
// well. The parsed entries own their strings, so the temporary file text need not outlive the
// parsing.
std::string VolumeQuery::FilesystemOf(const std::string& folder) const {
    const std::string inside = WithSlash(folder);
    std::string fsType;
    std::size_t longest = 0;
    // The last of several mounts on one folder is the one the folder reaches.
    for (const MountEntry& e : ParseMountInfo(ReadSmallFile(paths_.mountInfo))) {
        const std::string point = WithSlash(e.mountPoint);
        // The longest mount point above the folder wins: for /media/card/maps, "/media/card/"
        // beats "/". `>=` instead of `>` lets a later mount on the same point replace an earlier
        // one.
        if (inside.rfind(point, 0) == 0 && point.size() >= longest) {
            longest = point.size();
            fsType = e.fsType;
        }
    }
    return fsType;
}

std::vector<Volume> VolumeQuery::VolumesOf(std::string_view mountInfoText) const {
    std::vector<Volume> volumes;
    for (const MountEntry& e : ShownMounts(ParseMountInfo(mountInfoText))) {
        Volume v;
        const bool network = IsNetwork(e);
        v.label = network ? std::string() : LabelOf(e.source);
        // A FUSE driver that hangs would hang the open of its root, and none of them answers the
        // question anyway.
        if (v.label.empty() && !network && e.fsType.rfind("fuse", 0) != 0) {
            v.label = MountedLabelOf(e);
        }
        v.removable = !network && IsRemovable(e.major, e.minor);
        v.typeText = std::string(DriveTypeText(DriveTypeOf(e, v.removable)));
        v.rootPath = WithSlash(e.mountPoint);
        v.fsType = e.fsType;
        if (!network) {
            v.deviceNumber = makedev(e.major, e.minor);
            // The source need not be a device path, as with a ZFS dataset name; `device` then
            // stays empty while the device number is still set.
            if (e.source.rfind("/dev/", 0) == 0) {
                v.device = e.source;
            }
        }
        // Needs rootPath, set above, and must run before the display name is built, which includes
        // the total size.
        FillSpace(v);
        v.displayName = VolumeDisplayName(v.label.empty() ? v.typeText : v.label, v.totalBytes);
        volumes.push_back(std::move(v));
    }
    return volumes;
}

std::vector<Volume> VolumeQuery::List() const {
    return VolumesOf(ReadSmallFile(paths_.mountInfo));
}

Volume FolderVolume(const fs::path& folder, const VolumeQuery& query) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) {
        absolute = folder;
    }
    // This works on the text alone: "." and ".." are removed without following links.
    std::string root = absolute.lexically_normal().string();
    Volume v;
    struct stat st {};
    // If the folder cannot be examined, `removable` stays false and the entry is listed as a local
    // disk.
    if (::stat(root.c_str(), &st) == 0) {
        v.removable = query.IsRemovable(major(st.st_dev), minor(st.st_dev));
    }
    v.typeText = std::string(DriveTypeText(v.removable ? DriveType::kRemovable : DriveType::kFixed));
    v.rootPath = WithSlash(root);
    v.fsType = query.FilesystemOf(v.rootPath);
    FillSpace(v);
    // A folder is no volume and has no label of its own; its name tells it from the disk it is on.
    fs::path named = fs::path(root);
    if (!named.has_filename()) {
        named = named.parent_path();  // "card/sub/.." is "card/"
    }
    // For "/" the name is empty, since its parent is "/" again, and the type text takes its place
    // in the display name.
    v.label = named.filename().string();
    v.displayName = VolumeDisplayName(v.label.empty() ? v.typeText : v.label, v.totalBytes);
    return v;
}

// With a failed open, fd_ is -1: Rearm returns at once, Valid() is false and WaitForChange reports
// no change without waiting.
MountTableWatch::MountTableWatch(const fs::path& mountInfo)
    : fd_(::open(mountInfo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    Rearm();
}

MountTableWatch::~MountTableWatch() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool MountTableWatch::WaitForChange(int timeoutMs) {
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, POLLPRI, 0};
    // A timeout (0) and a failed or interrupted poll (-1) both count as no change. POLLERR is
    // checked although only POLLPRI is requested, because poll reports it unasked. A negative
    // timeout waits without limit.
    if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & (POLLPRI | POLLERR)) == 0) {
        return false;
    }
    Rearm();
    return true;
}

void MountTableWatch::Rearm() {
    if (fd_ < 0) {
        return;
    }
    // The content is thrown away; only reaching the end matters. The seek back to the start is
    // needed because the previous pass left the offset at the end, where a read returns 0 at once.
    // The loop also stops on a read error.
    char buffer[4096];
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
}

namespace {

class SystemVolumeSource : public VolumeSource {
  public:
    SystemVolumeSource(std::vector<fs::path> extraFolders, VolumeQueryPaths paths, bool askDiskService)
        : extraFolders_(std::move(extraFolders)), query_(std::move(paths)), askDiskService_(askDiskService) {}

    std::vector<Volume> Volumes() const override {
        std::vector<Volume> volumes = query_.List();
        // Where the desktop's disk service runs it adds the cards nobody has mounted yet; where it
        // does not, the mount table alone is the list, as it always was.
        std::vector<UDisksBlock> blocks;
        if (askDiskService_ && QueryUDisksBlocks(blocks)) {
            AddUDisksFilesystems(volumes, blocks, volumes.size());
        }
        // The folders are added after the disk service step, so that step is given only volumes
        // from the mount table.
        for (const fs::path& folder : extraFolders_) {
            volumes.push_back(FolderVolume(folder, query_));
        }
        return volumes;
    }

  private:
    std::vector<fs::path> extraFolders_;
    VolumeQuery query_;
    bool askDiskService_;
};

}  // namespace

std::unique_ptr<VolumeSource> MakeSystemVolumeSource(std::vector<fs::path> extraFolders,
                                                     VolumeQueryPaths paths, bool askDiskService) {
    return std::make_unique<SystemVolumeSource>(std::move(extraFolders), std::move(paths), askDiskService);
}

// The task captures the member `source_`, which is initialized before `first_` because it is
// declared first; the parameter is already moved from by then. The captured shared pointer keeps
// the source alive while the task runs.
PrefetchedVolumeSource::PrefetchedVolumeSource(std::shared_ptr<const VolumeSource> source,
                                               SerialWorker& worker)
    : source_(std::move(source)), first_(worker.Post([source = source_] { return source->Volumes(); })) {}

PrefetchedVolumeSource::~PrefetchedVolumeSource() {
    const std::lock_guard lock(mutex_);
    // Once the list has been handed out, `first_` is no longer valid and there is nothing to wait
    // for.
    if (first_.valid()) {
        first_.wait();
    }
}

std::vector<Volume> PrefetchedVolumeSource::Volumes() const {
    {
        // The lock lets one caller take the prefetched list: `get` leaves `first_` invalid, so a
        // second caller that was waiting here goes on to a live query. The inner block releases
        // the lock first, so live queries do not hold each other up on it.
        const std::lock_guard lock(mutex_);
        if (first_.valid()) {
            AwaitOnThisProcessor(first_);
            return first_.get();
        }
    }
    return source_->Volumes();
}

}  // namespace norvel
