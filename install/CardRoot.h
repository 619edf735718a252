// The root folder of a card and the opening of what lies beneath it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace norvel {

// The root folder of a card, opened once; links in the path up to and including the root are the
// user's choice and are followed. A card that cannot be opened makes every operation on it fail.
class CardRoot {
  public:
    CardRoot() = default;
    explicit CardRoot(const std::filesystem::path& root);
    CardRoot(CardRoot&& other) noexcept;
    CardRoot& operator=(CardRoot&& other) noexcept;
    CardRoot(const CardRoot&) = delete;
    CardRoot& operator=(const CardRoot&) = delete;
    ~CardRoot();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Absolute and without a trailing separator.
    const std::filesystem::path& Path() const { return path_; }
    // The path relative to the root ("." for the root itself) when `path` lies beneath it.
    std::optional<std::filesystem::path> Relative(const std::filesystem::path& path) const;

  private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Opens `relative` beneath the folder `rootFd`, refusing any symlink and any way out of it. openat2
// does this in the kernel; where it is missing (older kernels, sandboxes that filter it), each
// folder of the path is opened with O_NOFOLLOW in turn. The descriptor is the caller's to close.
int OpenBeneath(int rootFd, const std::filesystem::path& relative, int flags, mode_t mode = 0);

// For tests: resolve card paths by the walk with O_NOFOLLOW that serves kernels without openat2.
void UseWalkResolutionForTests(bool walk);

}  // namespace norvel
