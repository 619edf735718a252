// File operations on a memory card. Cards are FAT or exFAT: permission bits mean little there, and
// the read-only attribute shows as a missing write bit, which is honoured here even for root.
//
// A copy never leaves a truncated file under its real name: data goes to a hidden temporary file
// beside the destination, which is renamed into place once complete. Nothing here flushes the card;
// the caller flushes once when the whole operation is done (SyncFilesystem).
#pragma once

#include <filesystem>
#include <string_view>

namespace norvel {

// True when a directory entry of exactly that name exists (file, folder or anything else).
bool Exists(const std::filesystem::path& path);

// The folder exists afterwards, or an entry of that name already did (even a file).
bool EnsureFolder(const std::filesystem::path& path);

// Copies a regular file, replacing the destination unless it is read-only or a folder. The
// permission bits and the modification time travel with the copy.
bool CopyOver(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies a regular file only when nothing exists at the destination.
bool CopyNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination);

enum class MoveResult { kMoved, kAlreadyExists, kFailed };

// Renames or moves a file without replacing an existing destination. A move to another
// filesystem copies and then removes the source.
MoveResult MoveNoReplace(const std::filesystem::path& source, const std::filesystem::path& destination);

// Removes a file (not a folder).
bool DeleteFile(const std::filesystem::path& path);

// Moves an existing card file into the temporary folder, to a fresh name made from `prefix`
// followed by ".tmp". Fails when no temporary name can be made.
bool MoveAside(const std::filesystem::path& path, std::string_view prefix);

// Creates or replaces a file with `text`, through a flushed temporary file like CopyOver; refuses a
// read-only file or a folder.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view text);

// Flushes everything written to the filesystem that holds `path`.
bool SyncFilesystem(const std::filesystem::path& path);

}  // namespace norvel
