// What the desktop's disk service answers, turned into block descriptors and drive-list entries: a
// small object tree as UDisks2 sends it, with a system disk, a card reader, loop devices and a
// filesystem the service says to ignore.
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UDisks.h"
#include "platform/Volumes.h"

namespace norvel {
namespace {

constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kPartition = "org.freedesktop.UDisks2.Partition";
constexpr const char* kLoop = "org.freedesktop.UDisks2.Loop";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
const std::string kBlocks = "/org/freedesktop/UDisks2/block_devices/";
const std::string kDrives = "/org/freedesktop/UDisks2/drives/";

UDisksProperties Block(const std::string& device, std::uint64_t number, const std::string& label,
                       const std::string& type, std::uint64_t size, bool system, const std::string& drive) {
    return {{"Device", device},
            {"DeviceNumber", number},
            {"IdLabel", label},
            {"IdType", type},
            {"Size", size},
            {"HintSystem", system},
            {"HintIgnore", false},
            {"Drive", drive},
            {"IdUUID", std::string("x")},
            {"Symlinks", std::vector<std::string>{"/dev/disk/by-id/x"}}};
}

UDisksObjects Tree() {
    UDisksObjects t;
    t[kDrives + "disk"][kDrive] = {{"Removable", false}, {"Ejectable", false}, {"CanPowerOff", false}};
    t[kDrives + "reader"][kDrive] = {{"Removable", true}, {"Ejectable", false}, {"CanPowerOff", true}};
    t[kBlocks + "sda"][kBlock] =
        Block("/dev/sda", makedev(8, 0), "", "", 256ULL << 30, true, kDrives + "disk");
    t[kBlocks + "sda2"][kBlock] =
        Block("/dev/sda2", makedev(8, 2), "", "ext4", 200ULL << 30, true, kDrives + "disk");
    t[kBlocks + "sda2"][kFilesystem] = {{"MountPoints", std::vector<std::string>{"/"}}};
    t[kBlocks + "sda2"][kPartition] = {{"Table", kBlocks + "sda"}, {"Number", std::uint64_t{2}}};
    t[kBlocks + "sdb"][kBlock] =
        Block("/dev/sdb", makedev(8, 16), "", "", 8ULL << 30, false, kDrives + "reader");
    t[kBlocks + "sdb1"][kBlock] =
        Block("/dev/sdb1", makedev(8, 17), "NAVI", "vfat", 7945ULL << 20, false, kDrives + "reader");
    t[kBlocks + "sdb1"][kFilesystem] = {{"MountPoints", std::vector<std::string>{}}};
    t[kBlocks + "sdb1"][kPartition] = {{"Table", kBlocks + "sdb"}};
    t[kBlocks + "loop0"][kBlock] =
        Block("/dev/loop0", makedev(7, 0), "CARD", "ext4", 64ULL << 20, false, "/");
    t[kBlocks + "loop0"][kFilesystem] = {{"MountPoints", std::vector<std::string>{"/media/root/CARD"}}};
    t[kBlocks + "loop0"][kLoop] = {{"BackingFile", std::string("/tmp/card.img")}};
    // A snap's squashfs: a loop device the service counts as the system's.
    t[kBlocks + "loop1"][kBlock] = Block("/dev/loop1", makedev(7, 1), "", "squashfs", 50ULL << 20, true, "/");
    t[kBlocks + "loop1"][kFilesystem] = {{"MountPoints", std::vector<std::string>{}}};
    t[kBlocks + "loop1"][kLoop] = {};
    // A partition of a loop device: the loop device is what is detached.
    t[kBlocks + "loop2"][kBlock] = Block("/dev/loop2", makedev(7, 2), "", "", 32ULL << 20, false, "/");
    t[kBlocks + "loop2"][kLoop] = {};
    t[kBlocks + "loop2p1"][kBlock] =
        Block("/dev/loop2p1", makedev(259, 0), "P1", "vfat", 31ULL << 20, false, "/");
    t[kBlocks + "loop2p1"][kFilesystem] = {{"MountPoints", std::vector<std::string>{}}};
    t[kBlocks + "loop2p1"][kPartition] = {{"Table", kBlocks + "loop2"}};
    t[kBlocks + "sdc1"][kBlock] =
        Block("/dev/sdc1", makedev(8, 33), "HIDDEN", "vfat", 1ULL << 30, false, "/");
    t[kBlocks + "sdc1"][kBlock]["HintIgnore"] = true;
    t[kBlocks + "sdc1"][kFilesystem] = {};
    return t;
}

const UDisksBlock& Named(const std::vector<UDisksBlock>& blocks, const std::string& device) {
    for (const UDisksBlock& b : blocks) {
        if (b.device == device) {
            return b;
        }
    }
    ADD_FAILURE() << device << " is missing";
    return blocks.front();
}

TEST(UDisks, ParsesBlocksWithTheirDriveAndMounts) {
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(Tree());
    std::vector<std::string> order;
    for (const UDisksBlock& b : blocks) {
        order.push_back(b.device);
    }
    // Device-number order; drives are no blocks.
    EXPECT_EQ(order,
              (std::vector<std::string>{"/dev/loop0", "/dev/loop1", "/dev/loop2", "/dev/sda", "/dev/sda2",
                                        "/dev/sdb", "/dev/sdb1", "/dev/sdc1", "/dev/loop2p1"}));

    const UDisksBlock& navi = Named(blocks, "/dev/sdb1");
    EXPECT_EQ(navi.label, "NAVI");
    EXPECT_EQ(navi.fsType, "vfat");
    EXPECT_EQ(navi.size, 7945ULL << 20);
    EXPECT_EQ(navi.deviceNumber, makedev(8, 17));
    EXPECT_TRUE(navi.hasFilesystem);
    EXPECT_TRUE(navi.mountPoints.empty());
    EXPECT_FALSE(navi.hintSystem);
    EXPECT_EQ(navi.drive, kDrives + "reader");
    EXPECT_EQ(navi.partitionTable, kBlocks + "sdb");
    EXPECT_TRUE(navi.driveRemovable);
    EXPECT_TRUE(navi.driveCanPowerOff);
    EXPECT_FALSE(navi.driveEjectable);

    const UDisksBlock& card = Named(blocks, "/dev/loop0");
    EXPECT_TRUE(card.loop);
    EXPECT_EQ(card.drive, "");  // "/" is the service's "none"
    EXPECT_EQ(card.mountPoints, std::vector<std::string>{"/media/root/CARD"});
    EXPECT_FALSE(Named(blocks, "/dev/sda").hasFilesystem);
    EXPECT_TRUE(Named(blocks, "/dev/sdc1").hintIgnore);
}

TEST(UDisks, WhatCanBeRemoved) {
    UDisksObjects tree = Tree();
    // A second filesystem in the card reader of which the service gives no system hint (a property
    // it could not read): without the service's word it is no user's medium.
    tree[kBlocks + "sdb2"][kBlock] =
        Block("/dev/sdb2", makedev(8, 18), "DATA", "vfat", 64ULL << 20, false, kDrives + "reader");
    tree[kBlocks + "sdb2"][kBlock].erase("HintSystem");
    tree[kBlocks + "sdb2"][kFilesystem] = {{"MountPoints", std::vector<std::string>{}}};
    tree[kBlocks + "sdb2"][kPartition] = {{"Table", kBlocks + "sdb"}};
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(tree);
    const struct {
        const char* device;
        bool removable;
    } cases[] = {
        {"/dev/sda2", false},    // the system disk
        {"/dev/sdb1", true},     // a card in a reader that powers off
        {"/dev/sdb2", false},    // the same reader, no system hint
        {"/dev/loop0", true},    // a loop device, detached
        {"/dev/loop2p1", true},  // a partition of one
        {"/dev/loop1", false},   // a loop device the service counts as the system's
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanRemoveThroughUDisks(Named(blocks, c.device), blocks), c.removable) << c.device;
    }
    // Nor is it offered in the drive list as a card to open.
    std::vector<Volume> volumes;
    AddUDisksFilesystems(volumes, blocks, 0);
    for (const Volume& v : volumes) {
        EXPECT_NE(v.device, "/dev/sdb2");
    }
    // A filesystem on no drive and no loop device cannot be taken out.
    UDisksBlock orphan = Named(blocks, "/dev/sdc1");
    orphan.hintSystem = false;
    EXPECT_FALSE(CanRemoveThroughUDisks(orphan, blocks));
}

// Taking a card out unmounts every mounted filesystem on it, whichever of them was chosen: both
// partitions of a card in a reader (but not another reader's card, nor the system disk), every
// partition of a loop device; what is not mounted is left alone.
TEST(UDisks, EjectUnmountsEveryFilesystemOfTheCard) {
    UDisksObjects tree = Tree();
    tree[kBlocks + "sdb1"][kFilesystem]["MountPoints"] = std::vector<std::string>{"/media/root/NAVI"};
    tree[kBlocks + "sdb2"][kBlock] =
        Block("/dev/sdb2", makedev(8, 18), "MAPS", "ext4", 1ULL << 30, false, kDrives + "reader");
    tree[kBlocks + "sdb2"][kFilesystem] = {{"MountPoints", std::vector<std::string>{"/media/root/MAPS"}}};
    tree[kBlocks + "sdb2"][kPartition] = {{"Table", kBlocks + "sdb"}};
    tree[kBlocks + "sdb3"][kBlock] =
        Block("/dev/sdb3", makedev(8, 19), "", "vfat", 1ULL << 20, false, kDrives + "reader");
    tree[kBlocks + "sdb3"][kFilesystem] = {{"MountPoints", std::vector<std::string>{}}};
    tree[kDrives + "stick"][kDrive] = {{"Removable", true}, {"Ejectable", true}, {"CanPowerOff", true}};
    tree[kBlocks + "sdd1"][kBlock] =
        Block("/dev/sdd1", makedev(8, 49), "STICK", "vfat", 4ULL << 30, false, kDrives + "stick");
    tree[kBlocks + "sdd1"][kFilesystem] = {{"MountPoints", std::vector<std::string>{"/media/root/STICK"}}};
    tree[kBlocks + "loop2p2"][kBlock] =
        Block("/dev/loop2p2", makedev(259, 1), "P2", "vfat", 1ULL << 20, false, "/");
    tree[kBlocks + "loop2p2"][kFilesystem] = {{"MountPoints", std::vector<std::string>{"/media/root/P2"}}};
    tree[kBlocks + "loop2p2"][kPartition] = {{"Table", kBlocks + "loop2"}};
    tree[kBlocks + "loop2p1"][kFilesystem]["MountPoints"] = std::vector<std::string>{"/media/root/P1"};
    const std::vector<UDisksBlock> blocks = ParseUDisksObjects(tree);

    const struct {
        const char* chosen;
        std::vector<std::string> unmounted;
    } cases[] = {
        {"/dev/sdb1", {"/dev/sdb1", "/dev/sdb2"}},
        {"/dev/sdb2", {"/dev/sdb1", "/dev/sdb2"}},
        {"/dev/sdb3", {"/dev/sdb1", "/dev/sdb2"}},
        {"/dev/sdd1", {"/dev/sdd1"}},
        {"/dev/loop0", {"/dev/loop0"}},
        {"/dev/loop2p1", {"/dev/loop2p1", "/dev/loop2p2"}},
        {"/dev/loop2", {"/dev/loop2p1", "/dev/loop2p2"}},
        {"/dev/sdc1", {}},  // on no drive and no loop device
    };
    for (const auto& c : cases) {
        std::vector<std::string> unmounted;
        for (const UDisksBlock* b : MountedFilesystemsOnCard(Named(blocks, c.chosen), blocks)) {
            unmounted.push_back(b->device);
        }
        EXPECT_EQ(unmounted, c.unmounted) << c.chosen;
    }
}

TEST(UDisks, AddsUnmountedCardsAndMarksTheMountedOnes) {
    Volume root;
    root.rootPath = "/";
    root.displayName = "Local Disk · 200 GB";
    root.deviceNumber = makedev(8, 2);
    Volume card;
    card.rootPath = "/media/root/CARD/";
    card.label = "CARD";
    card.displayName = "CARD · 64 MB";
    card.deviceNumber = makedev(7, 0);
    card.device = "/dev/loop0";
    Volume share;  // a network share: no device number
    share.rootPath = "/mnt/share/";
    Volume folder;  // a --card folder comes after every volume
    folder.rootPath = "/home/u/demo/";
    std::vector<Volume> volumes{root, card, share, folder};

    AddUDisksFilesystems(volumes, ParseUDisksObjects(Tree()), 3);

    std::vector<std::string> names;
    for (const Volume& v : volumes) {
        names.push_back(v.displayName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Local Disk · 200 GB", "CARD · 64 MB", "",
                                               "NAVI · 7.8 GB (열지 않음)", "P1 · 31.0 MB (열지 않음)", ""}));
    EXPECT_TRUE(volumes[0].system);
    EXPECT_EQ(volumes[0].device, "/dev/sda2");
    EXPECT_FALSE(volumes[0].ejectable);
    EXPECT_TRUE(volumes[1].ejectable);
    EXPECT_TRUE(volumes[1].removable);  // a user's loop device, as when it is not mounted
    EXPECT_FALSE(volumes[2].ejectable);
    EXPECT_EQ(volumes[2].device, "");
    EXPECT_EQ(volumes[5].rootPath, "/home/u/demo/");

    const Volume& navi = volumes[3];
    EXPECT_FALSE(navi.mounted);
    EXPECT_EQ(navi.rootPath, "");
    EXPECT_EQ(navi.device, "/dev/sdb1");
    EXPECT_EQ(navi.label, "NAVI");
    EXPECT_EQ(navi.fsType, "vfat");
    EXPECT_EQ(navi.totalBytes, 7945ULL << 20);
    EXPECT_TRUE(navi.removable);
    EXPECT_TRUE(navi.ejectable);
    EXPECT_FALSE(navi.system);
    EXPECT_EQ(navi.typeText, "Removable Disk");
    // No free space for a card nobody opened; its device stands where a mount point would.
    EXPECT_EQ(VolumeDetails(navi), "/dev/sdb1\nvfat · 7.8 GB · (열지 않음)");
}

}  // namespace
}  // namespace norvel
