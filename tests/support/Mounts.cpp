/*
 * Makes and mounts small filesystems for tests and reports each expected obstacle as a text, empty
 * on success. `MountedCard` checks root and tools first, then builds an image, formats it,
 * attaches it to a loop device where the mounter needs one, and mounts it. What it holds is kept
 * in `mounted_` and `loop_`, which `Unmount` reads and resets, so it can be called at any time and
 * more than once. `FuseCard` wraps one such card for exFAT or FAT16.
 */
#include "tests/support/Mounts.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tests/support/TestSupport.h"

namespace norvel::test {

// The text is worded to follow a subject given by the caller: "mounting a tmpfs needs root, and
// this runs as user 1000".
std::string NeedsRoot() {
    if (::geteuid() == 0) {
        return {};
    }
    return "needs root, and this runs as user " + std::to_string(::geteuid());
}

std::string NotASmallFilesystem(const std::filesystem::path& folder, std::uint64_t bytes) {
    struct stat self {};
    struct stat parent {};
    struct statvfs vfs {};
    if (::stat(folder.c_str(), &self) != 0 || ::stat((folder / "..").c_str(), &parent) != 0 ||
        ::statvfs(folder.c_str(), &vfs) != 0) {
        return folder.string() + " cannot be looked at: " + std::strerror(errno);
    }
    // A plain folder lies on the same device as its parent; only a mounted filesystem gives it
    // another number.
    if (self.st_dev == parent.st_dev) {
        return folder.string() + " is no mount point";
    }
    // f_blocks counts units of f_frsize, and the cast makes the product 64 bits wide. A tmpfs of
    // 64 KiB gives 16 * 4096 = 65536, which passes for `bytes` = 65536, since only a larger total
    // is refused.
    const std::uint64_t total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    if (total > bytes) {
        return folder.string() + " holds " + std::to_string(total) + " bytes, more than the " +
               std::to_string(bytes) + " asked for";
    }
    return {};
}

std::string MountTmpfs(const std::filesystem::path& folder, const std::string& options) {
    if (std::string why = NeedsRoot(); !why.empty()) {
        return "mounting a tmpfs " + why;
    }
    if (::mount("norvel-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return "mounting a tmpfs failed: " + std::string(std::strerror(errno));
    }
    return {};
}

const char* CardFilesystemName(CardFilesystem kind) {
    switch (kind) {
        case CardFilesystem::kTmpfs:
            return "tmpfs";
        case CardFilesystem::kExt4:
            return "ext4";
        case CardFilesystem::kExfat:
            return "exFAT";
        case CardFilesystem::kFat16:
            return "FAT16";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::string MountedCard::Mount(CardFilesystem kind, const std::filesystem::path& folder,
                               const std::filesystem::path& scratch, std::uint64_t bytes,
                               const std::vector<std::string>& mkfsOptions) {
    // One object holds one card, so an earlier one is released before its folder and loop device
    // are overwritten.
    Unmount();
    if (kind == CardFilesystem::kTmpfs) {
        std::string why = MountTmpfs(folder, "size=" + std::to_string(bytes));
        mounted_ = why.empty();
        folder_ = folder;
        return why;
    }
    if (std::string why = NeedsRoot(); !why.empty()) {
        return std::string("mounting ") + CardFilesystemName(kind) + " " + why;
    }
    struct Tools {
        const char* mkfs;
        const char* mounter;
        bool loop;
    };
    // tmpfs has returned above, so the last arm is FAT16. fusefat reads the image file itself and
    // needs no loop device.
    const Tools tools = kind == CardFilesystem::kExt4    ? Tools{"mkfs.ext4", "mount", true}
                        : kind == CardFilesystem::kExfat ? Tools{"mkfs.exfat", "mount.exfat-fuse", true}
                                                         : Tools{"mkfs.vfat", "fusefat", false};
    const std::string mkfs = FindProgram(tools.mkfs);
    const std::string mounter = FindProgram(tools.mounter);
    const std::string losetup = FindProgram("losetup");
    // umount is looked up now, though it is used only at the end: without it a mounted card could
    // not be taken down again.
    for (const auto& [name, path] :
         {std::pair{tools.mkfs, mkfs}, std::pair{tools.mounter, mounter}, std::pair{"losetup", losetup},
          std::pair{"umount", FindProgram("umount")}}) {
        if (path.empty()) {
            return std::string(name) + " is not installed";
        }
    }
    if (kind != CardFilesystem::kExt4 && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no usable /dev/fuse";
    }
    const std::filesystem::path image = scratch / (std::string(CardFilesystemName(kind)) + ".img");
    // An image left by an earlier card of the same kind is dropped, so mkfs starts on an empty
    // file.
    std::filesystem::remove(image);
    WriteFile(image, "");
    std::filesystem::resize_file(image, bytes);
    std::vector<std::string> args = mkfsOptions;
    if (kind == CardFilesystem::kExt4) {
        // No blocks are held back for root ("-m 0"), so a test can fill the card to its end.
        args.insert(args.end(), {"-q", "-F", "-m", "0", "-b", "4096"});
    } else if (kind == CardFilesystem::kFat16) {
        // The width goes in front of the caller's options and the image comes last: "-s", "4"
        // becomes "-F 16 -s 4 <image>".
        args.insert(args.begin(), {"-F", "16"});
    }
    args.push_back(image.string());
    if (const ProcessResult made = RunProcess(mkfs, args); made.exitCode != 0) {
        return std::string(tools.mkfs) + " failed: " + made.err;
    }
    std::string device = image.string();
    if (tools.loop) {
        const ProcessResult loop = RunProcess(losetup, {"-f", "--show", image.string()});
        if (loop.exitCode != 0) {
            return "no loop device: " + loop.err;
        }
        // Stored before the mount is tried, so that `Unmount` can detach the device when mounting
        // fails.
        loop_ = loop.out.substr(0, loop.out.find('\n'));
        device = loop_;
    }
    std::vector<std::string> mountArgs{device, folder.string()};
    // Asks fusefat for a writable mount.
    if (kind == CardFilesystem::kFat16) {
        mountArgs.insert(mountArgs.begin(), {"-o", "rw+"});
    }
    folder_ = folder;
    if (const ProcessResult mounted = RunProcess(mounter, mountArgs); mounted.exitCode != 0) {
        // `mounted_` is still false here, so this only detaches the loop device, if there is one.
        Unmount();
        return std::string("cannot mount ") + CardFilesystemName(kind) + ": " + mounted.err;
    }
    mounted_ = true;
    return {};
}

// The filesystem goes before the device beneath it. Both fields are reset whatever the programs
// return, so a second call does nothing.
void MountedCard::Unmount() {
    if (mounted_) {
        RunProcess(FindProgram("umount"), {folder_.string()});
        mounted_ = false;
    }
    if (!loop_.empty()) {
        RunProcess(FindProgram("losetup"), {"-d", loop_});
        loop_.clear();
    }
}

// Any `format` other than "exFAT" gives FAT16. A failed mount does not throw but stays in
// `whyNot_`, to be asked for before the card is used.
FuseCard::FuseCard(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                   const std::string& format) {
    std::filesystem::create_directories(folder);
    whyNot_ = card_.Mount(format == "exFAT" ? CardFilesystem::kExfat : CardFilesystem::kFat16, folder,
                          scratch, 64 * 1024 * 1024);
}

}  // namespace norvel::test
