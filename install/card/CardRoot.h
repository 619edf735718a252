// The card's file layer: the root folder of a card and the opening of what lies beneath it, on which
// every file operation on a memory card (install/card/) builds. Cards are FAT or exFAT: permission bits mean
// little there, and the read-only attribute shows as a missing write bit, which is honoured here even for
// root.
//
// The card is also foreign input: the user may pick any folder, and an ext4 stick or a share can
// hold symlinks, FIFOs and device nodes. Every path beneath the card's root is therefore resolved
// from a descriptor of that root, refusing symlinks on the way and at the end, so that nothing
// outside the card is read, written, moved or removed through it. A symlink, FIFO, socket or device
// where a file or folder is expected makes the operation fail; it is never followed or opened for
// I/O. Paths outside the card (the program's Data folder, the temporary folder) are the program's
// own: their links are followed, but what is read from them must be a regular file.
//
// A copy never leaves a truncated file under its real name: data goes to a hidden temporary file
// beside the destination (".NAME.XXXXXX.norvel-tmp") and is renamed into place. The standalone
// primitives flush each copy and folder themselves; an installation instead prepares all its copies,
// makes them durable in one barrier and renames them afterwards (PrepareCopy, PlacePrepared). No file
// is ever overwritten in place: a card without room for the copy keeps its old file.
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
