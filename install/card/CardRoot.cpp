/*
 * Turns card paths into descriptors without leaving the root folder. CardRoot holds the root's
 * descriptor and its normalised path; Relative strips that path from a caller's path by text
 * alone, and OpenBeneath then resolves the rest from the descriptor, where symlinks are refused.
 * One process-wide switch skips openat2 in favour of the folder-by-folder walk.
 */
#include "install/card/CardRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "install/card/Fd.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

std::atomic<bool> walkOnly{false};

}  // namespace

int OpenBeneath(int rootFd, const fs::path& relative, int flags, mode_t mode) {
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (relative.is_absolute()) {
        errno = EXDEV;
        return -1;
    }
    if (!walkOnly.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        // openat2 fails with EINVAL when a mode is given without O_CREAT.
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
            if (fd >= 0) {
                return static_cast<int>(fd);
            }
            // EAGAIN: a rename elsewhere raced with the lookup, which the kernel then refuses.
            if (errno != EAGAIN) {
                break;
            }
        }
        // Only a missing or filtered openat2 leads on to the walk; any other error is final,
        // EAGAIN after eight tries included.
        if (errno != ENOSYS && errno != EPERM) {
            return -1;
        }
    }
    std::vector<std::string> parts;
    for (const fs::path& element : relative) {
        const std::string part = element.string();
        if (part.empty() || part == ".") {
            continue;
        }
        // Refused even where it would stay beneath the root: "a/../b" fails here, since the walk
        // only descends.
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        parts.push_back(part);
    }
    // Nothing left, as for ".", means the root folder itself.
    if (parts.empty()) {
        return ::openat(rootFd, ".", flags, mode);
    }
    Fd folder;
    int at = rootFd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) {
            return -1;
        }
        // Closes the previous folder, no longer needed once the next is open from it; rootFd stays
        // the caller's.
        folder = std::move(next);
        at = folder.get();
    }
    return ::openat(at, parts.back().c_str(), flags, mode);
}

CardRoot::CardRoot(const fs::path& root) {
    std::error_code error;
    fs::path absolute = fs::absolute(root, error).lexically_normal();
    if (error || root.empty()) {
        return;
    }
    // "/media/card/" ends in an empty filename, which is dropped to give "/media/card"; "/" has no
    // relative part and stays.
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        absolute = absolute.parent_path();
    }
    path_ = absolute;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CardRoot::CardRoot(CardRoot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

CardRoot& CardRoot::operator=(CardRoot&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

CardRoot::~CardRoot() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<fs::path> CardRoot::Relative(const fs::path& path) const {
    if (!IsOpen() || path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    // With the root "/media/card", "/media/card/a" gives "a", while "/media/card2" gives
    // "../card2" and is refused.
    fs::path relative = absolute.lexically_relative(path_);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    if (!relative.has_filename() && relative.has_parent_path()) {
        relative = relative.parent_path();
    }
    return relative;
}

void UseWalkResolutionForTests(bool walk) {
    walkOnly.store(walk);
}

}  // namespace norvel
