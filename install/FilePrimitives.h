// File operations on a memory card. Cards are FAT or exFAT: permission bits mean little there, and
// the read-only attribute shows as a missing write bit, which is honoured here even for root.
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
// beside the destination (".NAME.XXXXXX.norvel-tmp"), flushed and renamed into place, and the
// folder is flushed after its entries change. Only when the card has no room for that temporary
// copy is an existing file overwritten in place, so that a re-installation fits on a nearly full
// card; that one file is then not protected against a card pulled midway. The caller still flushes
// the whole filesystem once at the end (SyncFilesystem).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Receives the bytes of the current file copied so far.
using CopyProgress = std::function<void(std::uint64_t bytesDone)>;

// True when a directory entry of exactly that name exists (file, folder or anything else).
bool Exists(const CardRoot& card, const std::filesystem::path& path);

// The folder exists afterwards, or an entry of that name already did (even a file).
bool EnsureFolder(const CardRoot& card, const std::filesystem::path& path);

// Copies a regular file onto the card, replacing a regular destination unless it is read-only. The
// copy gets the card's mode for a new file (a replaced file keeps its own) and the source's
// modification time.
bool CopyOver(const CardRoot& card, const std::filesystem::path& source,
              const std::filesystem::path& destination, const CopyProgress& progress = {});

// Copies a regular file only when nothing exists at the destination.
bool CopyNoReplace(const CardRoot& card, const std::filesystem::path& source,
                   const std::filesystem::path& destination, const CopyProgress& progress = {});

enum class MoveResult { kMoved, kAlreadyExists, kFailed };

// Renames or moves a regular card file without replacing an existing destination, on the card or
// off it. A move to another filesystem copies and then removes the source.
MoveResult MoveNoReplace(const CardRoot& card, const std::filesystem::path& source,
                         const std::filesystem::path& destination);

// Removes a regular file that is not read-only.
bool DeleteFile(const CardRoot& card, const std::filesystem::path& path);

// Moves an existing card file into the temporary folder, to a fresh name made from `prefix`
// followed by ".tmp"; a name that is taken is passed over for the next one, a few times.
bool MoveAside(const CardRoot& card, const std::filesystem::path& path, std::string_view prefix);

// Creates or replaces a card file with `text`, like CopyOver; refuses a read-only file, a folder or
// anything but a regular file.
bool WriteWholeFile(const CardRoot& card, const std::filesystem::path& path, std::string_view text);

// The bytes of a regular card file of at most `maxSize` bytes.
std::optional<std::string> ReadCardFile(const CardRoot& card, const std::filesystem::path& path,
                                        std::uint64_t maxSize);

// A descriptor of a regular card file opened for reading, -1 when there is none; the caller closes it.
int OpenCardFile(const CardRoot& card, const std::filesystem::path& path);

// The size of a regular file: on the card without following links, elsewhere following them.
std::optional<std::uint64_t> FileSize(const CardRoot& card, const std::filesystem::path& path);

// Free space for the user and the allocation unit of the card's filesystem.
struct CardSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t clusterBytes = 1;
};
std::optional<CardSpace> FreeSpace(const CardRoot& card);

// Reads a card file back from the card itself rather than from the page cache, and compares it with
// `source` (a file) or `text`. kUnreadable when either cannot be read.
enum class ReadBack { kSame, kDiffers, kUnreadable };
ReadBack CompareWithSource(const CardRoot& card, const std::filesystem::path& onCard,
                           const std::filesystem::path& source);
ReadBack CompareWithText(const CardRoot& card, const std::filesystem::path& onCard, std::string_view text);

// Removes from a card folder the hidden temporary files that an interrupted copy leaves behind
// (".NAME.XXXXXX.norvel-tmp", regular files only); returns how many went.
int RemoveCopyLeftovers(const CardRoot& card, const std::filesystem::path& folder);

// Flushes everything written to the filesystem that holds the card.
bool SyncFilesystem(const CardRoot& card);

// For tests: resolve card paths by the walk with O_NOFOLLOW that serves kernels without openat2.
void UseWalkResolutionForTests(bool walk);

}  // namespace norvel
