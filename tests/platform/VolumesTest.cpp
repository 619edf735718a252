// Volume discovery: the mount table parsed and filtered as a file manager would show it, and the
// query of labels and removable flags against sysfs-like folders.
#include "platform/Volumes.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Mounts.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// A desktop's mount table: the system disk, pseudo filesystems, a container layer, a snap, a card
// mounted twice, a bind mount, shares, a label with a blank, an NTFS disk through FUSE, a DVD and a
// btrfs subvolume.
const char kMountInfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid,relatime shared:3 - devtmpfs udev rw,size=8000000k\n"
    "26 22 0:25 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,mode=755\n"
    "27 24 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n"
    "28 23 0:60 / /proc/sys/fs/binfmt_misc rw,relatime shared:28 - autofs systemd-1 rw,fd=29\n"
    "30 22 0:40 / /var/lib/docker/overlay2/abc/merged rw,relatime - overlay overlay rw,lowerdir=/x\n"
    "31 22 7:1 / /snap/core/123 ro,nodev,relatime shared:30 - squashfs /dev/loop1 ro\n"
    "32 22 8:17 / /media/u/NAVI rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 rw,uid=1000\n"
    "33 22 8:17 / /mnt/again rw,relatime shared:41 - vfat /dev/sdb1 rw\n"
    "34 22 8:2 /home/u/share /srv/share rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "35 22 0:50 / /mnt/nas rw,relatime shared:42 - nfs4 nas:/export rw,vers=4.2\n"
    "36 22 8:33 / /media/u/MY\\040CARD rw,nosuid shared:43 - exfat /dev/sdc1 rw\n"
    "37 22 0:51 / /media/u/win rw,nosuid shared:44 - fuseblk /dev/sdd1 rw,user_id=0\n"
    "38 22 0:52 / /run/user/1000/doc rw,nosuid shared:45 - fuse.portal portal rw\n"
    "39 22 11:0 / /media/u/DVD ro,nosuid shared:46 - iso9660 /dev/sr0 ro\n"
    "40 22 0:53 / /mnt/smb rw,relatime shared:47 - cifs //srv/share rw\n"
    "41 22 0:54 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sde1 rw\n"
    "this line is not a mount\n"
    "42 22 8:49 / /mnt/cut rw\n"
    "43 22 0:55 / /home/u/remote rw - fuse.sshfs u@host:/data rw\n"
    "44 22 8:97 / /mnt/stacked rw - vfat /dev/sdg1 rw\n"
    "45 44 8:81 / /mnt/stacked rw - vfat /dev/sdf1 rw\n"
    "46 22 0:34 /@home /home rw,relatime shared:48 - btrfs /dev/nvme0n1p3 rw,subvol=/@home\n";

TEST(MountInfo, ShowsWhatAFileManagerShows) {
    const std::vector<MountEntry> all = ParseMountInfo(kMountInfo);
    ASSERT_EQ(all.size(), 23u);  // the two malformed lines are skipped
    EXPECT_EQ(all[0].mountId, 22);
    EXPECT_EQ(all[0].parentId, 1);
    EXPECT_EQ(all[0].major, 8u);
    EXPECT_EQ(all[0].minor, 2u);
    EXPECT_EQ(all[0].fsType, "ext4");
    EXPECT_EQ(all[0].source, "/dev/sda2");

    struct Shown {
        const char* mountPoint;
        const char* fsType;
        const char* source;
    };
    const Shown expected[] = {
        {"/", "ext4", "/dev/sda2"},
        {"/media/u/NAVI", "vfat", "/dev/sdb1"},  // once, although mounted twice
        {"/mnt/nas", "nfs4", "nas:/export"},
        {"/media/u/MY CARD", "exfat", "/dev/sdc1"},
        {"/media/u/win", "fuseblk", "/dev/sdd1"},
        {"/media/u/DVD", "iso9660", "/dev/sr0"},
        {"/mnt/smb", "cifs", "//srv/share"},
        {"/mnt/tab\tand\\slash", "ext4", "/dev/sde1"},
        {"/home/u/remote", "fuse.sshfs", "u@host:/data"},
        {"/mnt/stacked", "vfat", "/dev/sdf1"},  // the upper of two mounts on one folder
        {"/home", "btrfs", "/dev/nvme0n1p3"},   // a subvolume is a volume of its own
    };
    const std::vector<MountEntry> shown = ShownMounts(all);
    ASSERT_EQ(shown.size(), std::size(expected));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(expected[i].mountPoint);
        EXPECT_EQ(shown[i].mountPoint, expected[i].mountPoint);
        EXPECT_EQ(shown[i].fsType, expected[i].fsType);
        EXPECT_EQ(shown[i].source, expected[i].source);
    }
}

TEST(MountInfo, ToleratesAnyText) {
    const char* const texts[] = {
        "",
        "\n\n\n",
        "1 2 3:4 / /x rw - vfat",                       // no source
        "1 2 3:4 / /x rw a b c d - vfat /dev/sda1 rw",  // optional fields
        "99999999999 2 3:4 / /x rw - vfat /dev/sda1 rw",
        "1 2 3:x / /x rw - vfat /dev/sda1 rw",
        "1 2 3:4 / /ends\\04 rw - vfat /dev/sda1 rw",
        "1 2 3:4 / /x\\999 rw - vfat /dev/sda1 rw",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        for (const MountEntry& e : ShownMounts(ParseMountInfo(text))) {
            EXPECT_FALSE(e.mountPoint.empty());
        }
    }
    const auto optional = ParseMountInfo(texts[3]);
    ASSERT_EQ(optional.size(), 1u);
    EXPECT_EQ(optional[0].source, "/dev/sda1");
    EXPECT_EQ(ParseMountInfo(texts[6]).at(0).mountPoint, "/ends\\04");
    EXPECT_EQ(ParseMountInfo(texts[7]).at(0).mountPoint, "/x\\999");
}

// sysfs and by-label folders as the kernel and udev lay them out, in a scratch folder.
class VolumeQueryTest : public ::testing::Test {
  public:
    VolumeQueryTest() {
        const fs::path devices = dir.path() / "sys" / "devices";
        // A fixed SATA disk, a card in a built-in reader (removable flag on the disk), a USB stick
        // whose medium claims to be fixed, a DVD drive, and a disk without partitions.
        Disk(devices / "pci0/ata1/block/sda", "0", "8:0", {{"sda2", "8:2"}});
        Disk(devices / "platform/mmc0/block/mmcblk0", "1", "179:0", {{"mmcblk0p1", "8:17"}});
        Disk(devices / "pci0/usb2/2-1/host6/block/sdc", "0", "8:32", {{"sdc1", "8:33"}});
        Disk(devices / "pci0/ata2/block/sr0", "1", "11:0", {});
        Disk(devices / "pci0/ata3/block/sde", "0", "8:64", {});
        fs::create_directories(dir.path() / "by-label");
        fs::create_symlink("../../mmcblk0p1", dir.path() / "by-label" / "NAVI");
        fs::create_symlink("../../sdc1", dir.path() / "by-label" / "MY\\x20CARD");
        fs::create_symlink("../../sda2", dir.path() / "by-label" / "system");
        paths.mountInfo = dir.path() / "mountinfo";
        paths.sysBlock = dir.path() / "sys" / "dev" / "block";
        paths.byLabel = dir.path() / "by-label";
    }

    void Disk(const fs::path& disk, const char* removable, const char* devNumber,
              const std::vector<std::pair<const char*, const char*>>& partitions) {
        WriteFile(disk / "removable", std::string(removable) + "\n");
        Link(disk, devNumber);
        for (const auto& [name, number] : partitions) {
            WriteFile(disk / name / "partition", "1\n");
            Link(disk / name, number);
        }
    }
    void Link(const fs::path& target, const char* number) {
        const fs::path block = dir.path() / "sys" / "dev" / "block";
        fs::create_directories(block);
        fs::create_symlink(fs::relative(target, block), block / number);
    }

    TempDir dir;
    VolumeQueryPaths paths;
};

TEST_F(VolumeQueryTest, LabelsTypesAndRemovableFlags) {
    const std::string mountInfo =
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "32 22 8:17 / /media/u/NAVI rw - vfat /dev/mmcblk0p1 rw\n"
        "36 22 8:33 / /media/u/MY\\040CARD rw - exfat /dev/sdc1 rw\n"
        "39 22 11:0 / /media/u/DVD ro - iso9660 /dev/sr0 ro\n"
        "40 22 0:53 / /mnt/smb rw - cifs //srv/share rw\n"
        "41 22 8:64 / /mnt/data rw - xfs /dev/sde rw\n"
        "42 22 8:99 / /mnt/gone rw - ext4 /dev/sdz1 rw\n";
    struct Expected {
        const char* name;  // the display name before the size
        const char* rootPath;
        const char* typeText;
        const char* label;
        const char* fsType;
        bool removable;
    };
    const Expected expected[] = {
        {"system", "/", "Local Disk", "system", "ext4", false},
        {"NAVI", "/media/u/NAVI/", "Removable Disk", "NAVI", "vfat", true},
        {"MY CARD", "/media/u/MY CARD/", "Removable Disk", "MY CARD", "exfat", true},
        {"CD-ROM Disk", "/media/u/DVD/", "CD-ROM Disk", "", "iso9660", true},
        {"Remote Drive", "/mnt/smb/", "Remote Drive", "", "cifs", false},
        {"Local Disk", "/mnt/data/", "Local Disk", "", "xfs", false},
        {"Local Disk", "/mnt/gone/", "Local Disk", "", "ext4", false},
    };
    WriteFile(paths.mountInfo, mountInfo);
    const VolumeQuery query(paths);
    for (const std::vector<Volume>& volumes : {query.VolumesOf(mountInfo), query.List()}) {
        ASSERT_EQ(volumes.size(), std::size(expected));
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            SCOPED_TRACE(expected[i].rootPath);
            // Only "/" exists on this machine: its size is known, the others' are not.
            EXPECT_EQ(volumes[i].totalBytes > 0, i == 0);
            EXPECT_EQ(volumes[i].displayName, VolumeDisplayName(expected[i].name, volumes[i].totalBytes));
            EXPECT_EQ(volumes[i].fsType, expected[i].fsType);
            EXPECT_EQ(volumes[i].rootPath, expected[i].rootPath);
            EXPECT_EQ(volumes[i].typeText, expected[i].typeText);
            EXPECT_EQ(volumes[i].label, expected[i].label);
            EXPECT_EQ(volumes[i].removable, expected[i].removable);
        }
    }
}

TEST_F(VolumeQueryTest, ExtraFoldersComeAfterTheMountedVolumes) {
    WriteFile(paths.mountInfo, "32 22 8:17 / /media/u/NAVI rw - vfat /dev/mmcblk0p1 rw\n");
    const fs::path card = dir.path() / "demo card";
    fs::create_directories(card);
    const auto source = MakeSystemVolumeSource({card, card / "sub" / ".."}, paths, false);
    const std::vector<Volume> volumes = source->Volumes();
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[0].rootPath, "/media/u/NAVI/");
    for (const Volume& v : {volumes[1], volumes[2]}) {
        EXPECT_EQ(v.rootPath, card.string() + "/");
        EXPECT_GT(v.totalBytes, 0u);
        EXPECT_LE(v.freeBytes, v.totalBytes);
        // Named after the folder, not like the disk it lies on.
        EXPECT_EQ(v.displayName, "demo card · " + SizeText(v.totalBytes));
        EXPECT_EQ(v.label, "demo card");
    }

    // An unreadable mount table still lists the folders.
    paths.mountInfo = dir.path() / "missing";
    EXPECT_EQ(MakeSystemVolumeSource({card}, paths, false)->Volumes().size(), 1u);
}

// Numbers its answers and notes the thread that asked.
class CountingSource : public VolumeSource {
  public:
    std::vector<Volume> Volumes() const override {
        const std::lock_guard lock(mutex_);
        threads_.push_back(std::this_thread::get_id());
        Volume v;
        v.rootPath = "answer " + std::to_string(threads_.size());
        return {v};
    }
    std::vector<std::thread::id> Threads() const {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::vector<std::thread::id> threads_;
};

TEST(PrefetchedVolumeSource, HandsOutItsFirstListOnceThenAsksAgain) {
    SerialWorker worker;
    const auto counting = std::make_shared<CountingSource>();
    {
        const PrefetchedVolumeSource source(counting, worker);
        EXPECT_EQ(source.Volumes().at(0).rootPath, "answer 1");
        EXPECT_EQ(source.Volumes().at(0).rootPath, "answer 2");
        EXPECT_EQ(source.Volumes().at(0).rootPath, "answer 3");
    }
    // The first list was read by the worker, the later ones on the asker's thread.
    const std::vector<std::thread::id> threads = counting->Threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], std::this_thread::get_id());

    // One never asked still reads its first list, and ends once that is read.
    const auto unused = std::make_shared<CountingSource>();
    { const PrefetchedVolumeSource source(unused, worker); }
    EXPECT_EQ(unused->Threads().size(), 1u);
}

// An ext4 card on a system without udev: no by-label folder, so the label comes from the mounted
// filesystem itself; a by-label link, where udev made one, still comes first. Needs root and a loop
// device, as CI has.
TEST(VolumeQueryMounted, LabelOfAnExt4CardWithoutUdev) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "loop-mounting an ext4 image needs root";
    }
    const std::string mkfs = test::FindProgram("mkfs.ext4");
    const std::string losetup = test::FindProgram("losetup");
    if (mkfs.empty() || losetup.empty()) {
        GTEST_SKIP() << "mkfs.ext4 or losetup is not installed";
    }
    TempDir dir("norvel-ext4-card");
    const fs::path image = dir.path() / "card.img";
    const fs::path point = dir.path() / "card";
    fs::create_directory(point);
    WriteFile(image, "");
    fs::resize_file(image, 8 << 20);
    const std::string label = "NAVI 카드";  // a blank and Korean, 11 bytes of the 16 ext4 allows
    ASSERT_EQ(test::RunProcess(mkfs, {"-q", "-F", "-L", label, image.string()}).exitCode, 0);
    const test::ProcessResult attached = test::RunProcess(losetup, {"--find", "--show", image.string()});
    if (attached.exitCode != 0) {
        GTEST_SKIP() << "no loop device: " << attached.err;
    }
    const std::string device = attached.out.substr(0, attached.out.find('\n'));
    struct Detach {
        std::string losetup, device;
        fs::path point;
        bool mounted = false;
        ~Detach() {
            if (mounted) {
                ::umount2(point.c_str(), MNT_DETACH);
            }
            test::RunProcess(losetup, {"-d", device});
        }
    } detach{losetup, device, point};
    ASSERT_EQ(::mount(device.c_str(), point.c_str(), "ext4", MS_RDONLY, nullptr), 0) << std::strerror(errno);
    detach.mounted = true;

    const auto find = [&](const VolumeQueryPaths& paths) {
        for (const Volume& v : VolumeQuery(paths).List()) {
            if (v.rootPath == point.string() + "/") {
                return v;
            }
        }
        ADD_FAILURE() << point << " is not listed";
        return Volume{};
    };
    VolumeQueryPaths paths;
    paths.byLabel = dir.path() / "by-label";  // as on a system without udev: not there
    const Volume withoutUdev = find(paths);
    EXPECT_EQ(withoutUdev.label, label);
    EXPECT_EQ(withoutUdev.displayName, VolumeDisplayName(label, withoutUdev.totalBytes));

    fs::create_directory(paths.byLabel);
    fs::create_symlink(device, paths.byLabel / "FROM\\x20UDEV");
    EXPECT_EQ(find(paths).label, "FROM UDEV");

    // The label is read only while the folder is on the device its mount entry names: once the card
    // is gone and another volume (or the plain folder) is there, it names the wrong volume.
    struct stat st {};
    ASSERT_EQ(::stat(point.c_str(), &st), 0);
    struct Case {
        const char* what;
        std::uint32_t major;
        std::uint32_t minor;
        std::string label;
    };
    for (const Case& c : {Case{"the entry's device", major(st.st_dev), minor(st.st_dev), label},
                          Case{"another minor number", major(st.st_dev), minor(st.st_dev) + 1, ""},
                          Case{"another major number", major(st.st_dev) + 1, minor(st.st_dev), ""}}) {
        SCOPED_TRACE(c.what);
        MountEntry entry;
        entry.major = c.major;
        entry.minor = c.minor;
        entry.root = "/";
        entry.mountPoint = point.string();
        entry.fsType = "ext4";
        entry.source = device;
        EXPECT_EQ(VolumeQuery::MountedLabelOf(entry), c.label);
    }
}

TEST(DriveListText, NameThenSizeAndTheWholeVolumeInTheDetails) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {512ull << 20, "512 MB"},
        {7'948'206'080ull, "7.4 GB"},  // an "8 GB" card
        {31'914'983'424ull, "29.7 GB"},
        {1'000'204'886'016ull, "932 GB"},
        {(100ull << 30) - (1ull << 20), "100 GB"},
    };
    for (const auto& size : sizes) {
        EXPECT_EQ(SizeText(size.bytes), size.text) << size.bytes;
    }
    EXPECT_EQ(VolumeDisplayName("NAVI", 7'948'206'080ull), "NAVI · 7.4 GB");
    EXPECT_EQ(VolumeDisplayName("Removable Disk", 0), "Removable Disk");

    Volume card;
    card.rootPath = "/media/someone/1234-ABCD-a-long-name/";
    card.fsType = "vfat";
    card.totalBytes = 7'948'206'080ull;
    card.freeBytes = 3'328'599'654ull;
    EXPECT_EQ(VolumeDetails(card), "/media/someone/1234-ABCD-a-long-name\nvfat · 7.4 GB · 남은 공간 3.1 GB");
    Volume root;
    root.rootPath = "/";
    EXPECT_EQ(VolumeDetails(root), "/");
}

// The drive list of a laptop with a card in its reader, a data disk and a share, the program
// installed on a disk of its own.
TEST_F(VolumeQueryTest, RemovableFirstAndTheComputersOwnVolumesMarked) {
    const std::string mountInfo =
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "23 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
        "24 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "40 22 0:53 / /mnt/smb rw - cifs //srv/share rw\n"
        "41 22 8:64 / /mnt/data rw - xfs /dev/sde rw\n"
        "42 22 8:65 / /opt/norvel rw - ext4 /dev/sde1 rw\n"
        "32 22 8:17 / /media/u/NAVI rw - vfat /dev/mmcblk0p1 rw\n"
        "36 22 8:33 / /media/u/MY\\040CARD rw - exfat /dev/sdc1 rw\n";
    const VolumeQuery query(paths);
    std::vector<Volume> volumes = query.VolumesOf(mountInfo);
    ArrangeDriveList(volumes, {"/", "/usr", "/home", "/boot", "/opt/norvel/app"});
    const struct {
        const char* rootPath;
        bool own;
    } expected[] = {
        {"/media/u/NAVI/", false}, {"/media/u/MY CARD/", false}, {"/", true},
        {"/home/", true},          {"/boot/efi/", false},        {"/mnt/smb/", false},
        {"/mnt/data/", false},     {"/opt/norvel/", true},
    };
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected[i].rootPath);
        EXPECT_EQ(volumes[i].rootPath, expected[i].rootPath);
        EXPECT_EQ(volumes[i].own, expected[i].own);
    }

    // A folder named like a mount point's prefix is not inside it; without own folders nothing is
    // marked; the folders given are resolved.
    std::vector<Volume> again = query.VolumesOf(mountInfo);
    ArrangeDriveList(again, {"/homework", "/opt/norvelx"});
    for (const Volume& v : again) {
        EXPECT_EQ(v.own, v.rootPath == "/") << v.rootPath;
    }
    // In a root whose "/" the mount table does not show (a chroot), a card nobody opened is no
    // holder of the computer's folders.
    std::vector<Volume> chroot = query.VolumesOf("32 22 8:17 / /media/u/NAVI rw - vfat /dev/mmcblk0p1 rw\n");
    Volume unopened;
    unopened.mounted = false;
    unopened.removable = true;
    chroot.push_back(unopened);
    ArrangeDriveList(chroot, {"/", "/usr", "/opt/norvel/app"});
    ASSERT_EQ(chroot.size(), 2u);
    EXPECT_FALSE(chroot[0].own);
    EXPECT_FALSE(chroot[1].own);

    const std::vector<std::string> own = OwnFolders(dir.path() / "app" / ".." / "app");
    ASSERT_EQ(own.size(), 5u);
    EXPECT_EQ(own[0], "/");
    EXPECT_EQ(own[4], (fs::weakly_canonical(dir.path()) / "app").string());
}

TEST(DriveTypeText, NamesEveryKnownType) {
    EXPECT_EQ(DriveTypeText(DriveType::kUnknown), "Unknown Disk");
    EXPECT_EQ(DriveTypeText(DriveType::kNoRootDir), "Drive no root dir");
    EXPECT_EQ(DriveTypeText(DriveType::kRemovable), "Removable Disk");
    EXPECT_EQ(DriveTypeText(DriveType::kFixed), "Local Disk");
    EXPECT_EQ(DriveTypeText(DriveType::kRemote), "Remote Drive");
    EXPECT_EQ(DriveTypeText(DriveType::kCdRom), "CD-ROM Disk");
    EXPECT_EQ(DriveTypeText(DriveType::kRamDisk), "RAM Disk");
    EXPECT_EQ(DriveTypeText(static_cast<DriveType>(7)), "");
}

// A real mount and unmount, seen by the watch and by the volume list; skipped where this process
// may not mount.
TEST(MountTableWatch, SeesMountsComeAndGo) {
    TempDir dir;
    const fs::path point = dir.path() / "card";
    fs::create_directory(point);
    MountTableWatch watch;
    ASSERT_TRUE(watch.Valid());
    EXPECT_FALSE(watch.WaitForChange(0));
    if (const std::string why = test::MountTmpfs(point, "size=64k"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    EXPECT_TRUE(watch.WaitForChange(2000));
    EXPECT_FALSE(watch.WaitForChange(0));  // acknowledged
    ASSERT_EQ(::umount(point.c_str()), 0);
    EXPECT_TRUE(watch.WaitForChange(2000));
}

}  // namespace
}  // namespace norvel
