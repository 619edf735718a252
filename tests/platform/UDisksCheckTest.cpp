// Which filesystem a check of a card argument works on, and what the service's refusals of a check
// mean, without a bus: a small list of blocks as the service describes them, and error names and
// messages as UDisks2 2.9 and later send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UDisksCheck.h"

namespace norvel {
namespace {

UDisksBlock Block(const std::string& device, std::uint64_t number, bool system, bool filesystem,
                  std::vector<std::string> mountPoints) {
    UDisksBlock b;
    b.objectPath = "/org/freedesktop/UDisks2/block_devices/" + device.substr(5);
    b.device = device;
    b.deviceNumber = number;
    b.fsType = filesystem ? "vfat" : "";
    b.hintSystem = system;
    b.hasFilesystem = filesystem;
    b.mountPoints = std::move(mountPoints);
    return b;
}

TEST(UDisksCheck, FindsTheCardAFolderOrADeviceNames) {
    const std::vector<UDisksBlock> blocks = {
        Block("/dev/sda2", 0x802, true, true, {"/"}),
        Block("/dev/sdb", 0x810, false, false, {}),
        Block("/dev/sdb1", 0x811, false, true, {"/media/user/NAVI"}),
        Block("/dev/sdc1", 0x821, false, true, {}),
    };
    struct Case {
        const char* what;
        CardPlace place;
        const char* device;  // nullptr: none, and `why` names the reason
        const char* why;
    };
    const Case cases[] = {
        {"a card's mount point", {false, 0x811, "/media/user/NAVI"}, "/dev/sdb1", ""},
        {"a folder on the card",
         {false, 0x811, "/media/user/NAVI/IBox"},
         nullptr,
         "not where a card is mounted"},
        {"a card nobody mounted, by its node", {true, 0x821, "/dev/sdc1"}, "/dev/sdc1", ""},
        {"the node under another name", {true, 0x821, "/dev/disk/by-label/SPARE"}, "/dev/sdc1", ""},
        {"a folder on the computer's own disk", {false, 0x802, "/"}, nullptr, "as a system disk"},
        {"the whole card, no filesystem", {true, 0x810, "/dev/sdb"}, nullptr, "holds no filesystem"},
        {"a folder the service knows nothing of", {false, 0x2f, "/tmp/card"}, nullptr, "on no filesystem"},
        {"a device the service knows nothing of", {true, 0x700, "/dev/loop0"}, nullptr, "does not know"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckTarget target = FindCheckTarget(blocks, c.place);
        if (c.device != nullptr) {
            ASSERT_NE(target.block, nullptr) << target.why;
            EXPECT_EQ(target.block->device, c.device);
        } else {
            EXPECT_EQ(target.block, nullptr) << target.block->device;
            EXPECT_NE(target.why.find(c.why), std::string::npos) << target.why;
        }
    }
}

TEST(UDisksCheck, ReadsTheServicesRefusals) {
    struct Case {
        const char* name;
        const char* message;
        UDisksOutcome outcome;
    };
    const Case cases[] = {
        // 2.9 on exFAT, from Check and from the manager's CanCheck.
        {"org.freedesktop.UDisks2.Error.Failed",
         "Cannot check exfat filesystem on /dev/loop1: (null) filesystem 'exfat' is not supported.",
         UDisksOutcome::kNotSupported},
        {"org.gtk.GDBus.UnmappedGError.Quark._g_2dbd_2dfs_2derror_2dquark.Code6",
         "(null) filesystem 'exfat' is not supported.", UDisksOutcome::kNotSupported},
        {"org.freedesktop.UDisks2.Error.NotSupported", "Filesystem type 'udf' has no check",
         UDisksOutcome::kNotSupported},
        // Mounted again by someone between the unmount and the check: in use, not unsupported.
        {"org.freedesktop.UDisks2.Error.NotSupported",
         "Cannot check filesystem filesystem on /dev/loop2 if mounted", UDisksOutcome::kBusy},
        {"org.freedesktop.UDisks2.Error.DeviceBusy", "target is busy", UDisksOutcome::kBusy},
        {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "", UDisksOutcome::kRefused},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", UDisksOutcome::kNoService},
        // fsck.fat's exit code 1 after it corrected the card is the service's plain failure.
        {"org.freedesktop.UDisks2.Error.Failed",
         "Error reparing filesystem on /dev/loop0: Process reported exit code 1: fsck.fat 4.2",
         UDisksOutcome::kFailed},
        {"org.freedesktop.UDisks2.Error.Failed", "Error unmounting /dev/loop0: is not mounted",
         UDisksOutcome::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(UDisksErrorOutcome(c.name, c.message), c.outcome);
    }
}

}  // namespace
}  // namespace norvel
