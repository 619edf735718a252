// Mounting, for the tests that need a filesystem of their own: a card of a given size, a full card, a
// change of the mount table. Mounting needs root, which CI has; elsewhere these tests skip and say
// why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvel::test {

// Mounts a tmpfs with `options` (for example "size=64k") on `folder`. Returns the empty string when
// mounted, else why not, for the skip message.
std::string MountTmpfs(const std::filesystem::path& folder, const std::string& options);

// Why a test that needs root cannot run here, or the empty string when this process is root.
std::string NeedsRoot();

// Why `folder` is not the root of a filesystem of its own of at most `bytes` bytes, or the empty
// string when it is. A test checks it before it fills a card, so that a mount that silently did not
// happen never fills the disk the folder lies on.
std::string NotASmallFilesystem(const std::filesystem::path& folder, std::uint64_t bytes);

// The filesystems a card is tested on: memory cards carry FAT16 or exFAT, which Linux desktops
// mount through FUSE; tmpfs and ext4 stand for the kernel's own filesystems.
enum class CardFilesystem { kTmpfs, kExt4, kExfat, kFat16 };
const char* CardFilesystemName(CardFilesystem kind);

// A card of one filesystem mounted on a folder, from an image kept in a scratch folder where it
// needs one; unmounted when destroyed.
class MountedCard {
  public:
    MountedCard() = default;
    MountedCard(const MountedCard&) = delete;
    MountedCard& operator=(const MountedCard&) = delete;
    ~MountedCard() { Unmount(); }

    // Mounts a fresh card of `bytes` on `folder`. `mkfsOptions` go to mkfs before the image (for
    // FAT16 for example "-s", "4" for 2 KiB clusters). Returns the empty string when mounted, else
    // why not, for the skip message.
    std::string Mount(CardFilesystem kind, const std::filesystem::path& folder,
                      const std::filesystem::path& scratch, std::uint64_t bytes,
                      const std::vector<std::string>& mkfsOptions = {});
    void Unmount();

  private:
    std::filesystem::path folder_;
    std::string loop_;
    bool mounted_ = false;
};

// A memory card as head units carry it: a 64 MiB image in `scratch`, formatted as `format` ("exFAT" or
// "FAT16") and mounted through its FUSE driver on `folder` (made here) for the life of the object.
class FuseCard {
  public:
    FuseCard(const std::filesystem::path& scratch, const std::filesystem::path& folder,
             const std::string& format);
    // Why the card is not mounted (tools, root or /dev/fuse missing), or the empty string.
    const std::string& WhyNot() const { return whyNot_; }

  private:
    MountedCard card_;
    std::string whyNot_;
};

}  // namespace norvel::test
