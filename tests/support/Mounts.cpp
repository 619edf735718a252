#include "tests/support/Mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace norvel::test {

std::string NeedsRoot() {
    if (::geteuid() == 0) {
        return {};
    }
    return "needs root, and this runs as user " + std::to_string(::geteuid());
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

FuseCard::FuseCard(const std::filesystem::path& scratch, const std::filesystem::path& folder,
                   const std::string& format)
    : folder_(folder) {
    const bool exfat = format == "exFAT";
    const std::string mkfs = FindProgram(exfat ? "mkfs.exfat" : "mkfs.vfat");
    const std::string mounter = FindProgram(exfat ? "mount.exfat-fuse" : "fusefat");
    whyNot_ = NeedsRoot();
    for (const auto& [program, path] : {std::pair{"mkfs", mkfs}, std::pair{"the FUSE driver", mounter},
                                        std::pair{"umount", FindProgram("umount")}}) {
        if (path.empty()) {
            whyNot_ +=
                (whyNot_.empty() ? "" : "; ") + std::string(program) + " for " + format + " is not installed";
        }
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ += (whyNot_.empty() ? "" : "; ") + std::string("no usable /dev/fuse");
    }
    if (!whyNot_.empty()) {
        return;
    }
    std::filesystem::create_directories(folder);
    const std::filesystem::path image = scratch / (format + ".img");
    WriteFile(image, "");
    std::filesystem::resize_file(image, 64 * 1024 * 1024);
    std::vector<std::string> args = exfat ? std::vector<std::string>{} : std::vector<std::string>{"-F", "16"};
    args.push_back(image.string());
    if (const ProcessResult made = RunProcess(mkfs, args); made.exitCode != 0) {
        whyNot_ = "cannot format " + format + ": " + made.err;
        return;
    }
    std::string device = image.string();
    if (exfat) {
        const ProcessResult loop = RunProcess(FindProgram("losetup"), {"-f", "--show", image.string()});
        if (loop.exitCode != 0) {
            whyNot_ = "no loop device: " + loop.err;
            return;
        }
        loop_ = loop.out.substr(0, loop.out.find('\n'));
        device = loop_;
    }
    const std::vector<std::string> mountArgs =
        exfat ? std::vector<std::string>{device, folder.string()}
              : std::vector<std::string>{"-o", "rw+", device, folder.string()};
    if (const ProcessResult mounted = RunProcess(mounter, mountArgs); mounted.exitCode != 0) {
        whyNot_ = "cannot mount " + format + ": " + mounted.err;
        return;
    }
    mounted_ = true;
}

FuseCard::~FuseCard() {
    if (mounted_) {
        RunProcess(FindProgram("umount"), {folder_.string()});
    }
    if (!loop_.empty()) {
        RunProcess(FindProgram("losetup"), {"-d", loop_});
    }
}

}  // namespace norvel::test
