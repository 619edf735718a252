#include "platform/ProgramFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <system_error>

namespace norvel {

namespace fs = std::filesystem;

namespace {

bool EntryExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealFolder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The test of IsPackageFolder on the path as written.
bool IsPackagePath(const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    const auto first = normal.begin();
    if (normal.is_absolute() && first != normal.end() && std::next(first) != normal.end() &&
        *std::next(first) == "usr") {
        return true;
    }
    return normal.filename() == kUserProgramFolderName && normal.parent_path().filename() == "lib";
}

// The folders a package installs into: anything under /usr, and the package's own program folder
// (lib/norvel-setup) under whatever prefix. They belong to the package manager, whoever may write
// there, also when a link leads there.
bool IsPackageFolder(const fs::path& folder) {
    if (folder.empty()) {
        return false;
    }
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(folder, ec);
    return IsPackagePath(folder) || (!ec && IsPackagePath(resolved));
}

// `base`/norvel-setup when `base` is an absolute folder and that is no folder of a package.
fs::path UserFolderBelow(const char* base, const fs::path& below) {
    if (base == nullptr || base[0] != '/') {
        return {};
    }
    const fs::path folder = fs::path(base) / below / kUserProgramFolderName;
    return IsPackageFolder(folder) ? fs::path() : folder;
}

}  // namespace

fs::path ExecutableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return exe.parent_path();
}

fs::path UserProgramFolder() {
    if (fs::path folder = UserFolderBelow(std::getenv("XDG_DATA_HOME"), {}); !folder.empty()) {
        return folder;
    }
    return UserFolderBelow(std::getenv("HOME"), fs::path(".local") / "share");
}

bool PrepareUserProgramFolder(const fs::path& executableFolder, const fs::path& userFolder) {
    if (userFolder.empty()) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(userFolder, ec);
    // A link in the place of the folder would send the user's files somewhere else.
    if (!IsRealFolder(userFolder)) {
        return false;
    }
    const fs::path marker = userFolder / kInstalledMarkerName;
    if (EntryExists(executableFolder / kInstalledMarkerName) && !EntryExists(marker)) {
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return true;
}

fs::path ResolveProgramFolder(const fs::path& executableFolder, const fs::path& userFolder) {
    const bool package = IsPackageFolder(executableFolder);
    if (!executableFolder.empty() && !package && ::access(executableFolder.c_str(), W_OK) == 0) {
        return executableFolder;
    }
    if (!IsPackageFolder(userFolder) && PrepareUserProgramFolder(executableFolder, userFolder)) {
        return userFolder;
    }
    // A folder the user may only read still holds a Data folder to install from; a package's never
    // does, and nothing may be written there.
    return package ? fs::path() : executableFolder;
}

fs::path ProgramFolder() {
    return ResolveProgramFolder(ExecutableFolder(), UserProgramFolder());
}

}  // namespace norvel
