#include "tests/support/Mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace norvel::test
