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
// beside the destination (".NAME.XXXXXX.norvel-tmp") and is renamed into place. The standalone
// primitives flush each copy and folder themselves; an installation instead prepares all its copies,
// makes them durable in one barrier and renames them afterwards (PrepareCopy, PlacePrepared). No file
// is ever overwritten in place: a card without room for the copy keeps its old file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/CardLock.h"
#include "install/CardRoot.h"
#include "install/PreparedFile.h"

namespace norvel {

// Receives the bytes of the current file copied so far.
using CopyProgress = std::function<void(std::uint64_t bytesDone)>;

// True when a directory entry of exactly that name exists (file, folder or anything else).
bool Exists(const CardRoot& card, const std::filesystem::path& path);

// The folder exists afterwards, or an entry of that name already did (even a file).
// `flush`: make the change durable at once; an installation leaves that to its barriers instead.
bool EnsureFolder(const CardRoot& card, const std::filesystem::path& path, bool flush = true);

// Copies a regular file onto the card, replacing a regular destination unless it is read-only. The
// copy gets the card's mode for a new file (a replaced file keeps its own) and the source's
// modification time.
bool CopyOver(const CardRoot& card, const std::filesystem::path& source,
              const std::filesystem::path& destination, const CopyProgress& progress = {});

// Copies a regular file only when nothing exists at the destination.
bool CopyNoReplace(const CardRoot& card, const std::filesystem::path& source,
                   const std::filesystem::path& destination, const CopyProgress& progress = {});

// Writes the temporary copy of a regular file, or of `text`, after checking that the destination
// may take it (free, or with `replace` a writable regular file). `flush`: fsync the copy before it
// is closed, for filesystems that do not pass a syncfs on.
struct PrepareOptions {
    bool replace = true;
    bool flush = false;
    bool keepOwnership = false;  // see CopyContent::KeepOwnership
};
PrepareResult PrepareCopy(const CardRoot& card, const std::filesystem::path& source,
                          const std::filesystem::path& destination, const PrepareOptions& options,
                          const CopyProgress& progress, PreparedFile& prepared);
PrepareResult PrepareText(const CardRoot& card, std::string_view text,
                          const std::filesystem::path& destination, const PrepareOptions& options,
                          PreparedFile& prepared);
// Renames the copy into place, checking the destination again; a copy that cannot be placed is
// removed.
bool PlacePrepared(const CardRoot& card, const PreparedFile& prepared, bool replace);
void DiscardPrepared(const CardRoot& card, const PreparedFile& prepared);

// Flushes the folder that holds `path`.
bool SyncFolderOf(const CardRoot& card, const std::filesystem::path& path);

// Whether a syncfs of the card makes its files durable; false on FUSE, whose kernel client does not
// pass it on to the driver.
bool SyncfsReachesCard(const CardRoot& card);

enum class MoveResult { kMoved, kAlreadyExists, kFailed };

// Renames or moves a regular card file without replacing an existing destination, on the card or
// off it. A move to another filesystem copies and then removes the source.
MoveResult MoveNoReplace(const CardRoot& card, const std::filesystem::path& source,
                         const std::filesystem::path& destination, bool flush = true);

// Removes a regular file that is not read-only.
bool DeleteFile(const CardRoot& card, const std::filesystem::path& path, bool flush = true);

// Moves an existing card file into the temporary folder, to a fresh name made from `prefix`
// followed by ".tmp"; a name that is taken is passed over for the next one, a few times. What it
// made in the temporary folder (the reserved name and the moved file) is added to `made`. A file
// of more than `maxSize` bytes, judged on the descriptor opened for the move, stays on the card
// (EFBIG).
bool MoveAside(const CardRoot& card, const std::filesystem::path& path, std::string_view prefix,
               std::vector<std::filesystem::path>* made = nullptr, bool flush = true,
               std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max());

// Creates or replaces a card file with `text`, like CopyOver; refuses a read-only file, a folder or
// anything but a regular file.
bool WriteWholeFile(const CardRoot& card, const std::filesystem::path& path, std::string_view text);

// What ReadCardFile does with a file larger than its limit.
enum class Oversize {
    kRefuse,      // nothing: the file is not what the caller expects
    kFirstBytes,  // its first bytes, up to the limit
};

// The bytes of a regular file of at most `maxSize` bytes: on the card without following links,
// elsewhere following them. Nothing for any other kind of entry, or when reading fails.
std::optional<std::string> ReadCardFile(const CardRoot& card, const std::filesystem::path& path,
                                        std::uint64_t maxSize, Oversize oversize = Oversize::kRefuse);

// A descriptor of a regular card file opened for reading, -1 when there is none; the caller closes it.
int OpenCardFile(const CardRoot& card, const std::filesystem::path& path);

// The entry at a card path, no link followed; false when there is none (or it lies off the card).
bool StatOnCard(const CardRoot& card, const std::filesystem::path& path, struct stat& st);

// The size of a regular file: on the card without following links, elsewhere following them.
std::optional<std::uint64_t> FileSize(const CardRoot& card, const std::filesystem::path& path);

// Free space for the user and the allocation unit of the card's filesystem. Nothing when the card
// reports no size at all (fusefat on a card of 512-byte clusters reports 0 total and 0 free). The
// unit is measured on the card: a probe file of one byte is written in its root, its blocks read and
// the probe removed, since a FUSE driver's statvfs unit need not be its cluster; where the driver
// counts a file's blocks by its bytes (fusefat), the cluster is taken from the cluster count.
struct CardSpace {
    std::uint64_t freeBytes = 0;
    std::uint64_t clusterBytes = 1;
    // A folder takes clusters of the card as its entries fill them (FAT, exFAT, ext4); not in memory
    // (tmpfs).
    bool foldersTakeClusters = true;
};
std::optional<CardSpace> FreeSpace(const CardRoot& card);

// `bytes` rounded up to whole allocation units of `unit` bytes.
constexpr std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

// Removes an empty card folder; false for anything else.
bool RemoveEmptyFolder(const CardRoot& card, const std::filesystem::path& path);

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

}  // namespace norvel
