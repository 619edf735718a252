// Mounting, for the tests that need a filesystem of their own: a card of a given size, a full card, a
// change of the mount table. Mounting needs root, which CI has; elsewhere these tests skip and say
// why.
#pragma once

#include <filesystem>
#include <string>

namespace norvel::test {

// Mounts a tmpfs with `options` (for example "size=64k") on `folder`. Returns the empty string when
// mounted, else why not, for the skip message.
std::string MountTmpfs(const std::filesystem::path& folder, const std::string& options);

// Why a test that needs root cannot run here, or the empty string when this process is root.
std::string NeedsRoot();

// A memory card as head units carry it: a 64 MiB image in `scratch`, formatted as `format` ("exFAT" or
// "FAT16") and mounted through its FUSE driver on `folder` (made here) for the life of the object.
class FuseCard {
  public:
    FuseCard(const std::filesystem::path& scratch, const std::filesystem::path& folder,
             const std::string& format);
    FuseCard(const FuseCard&) = delete;
    FuseCard& operator=(const FuseCard&) = delete;
    ~FuseCard();
    // Why the card is not mounted (tools, root or /dev/fuse missing), or the empty string.
    const std::string& WhyNot() const { return whyNot_; }

  private:
    std::filesystem::path folder_;
    std::string loop_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace norvel::test
