/*
 * Carries out single operations on card entries, each call opening the entry's folder anew through
 * OpenEntry and acting on the name inside it. No state is kept between calls. Exists and FileSize
 * also take paths off the card, which go to the plain path calls; the others refuse them.
 */
#include "install/card/CardEntryOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "install/card/CardEntry.h"

namespace norvel {

namespace fs = std::filesystem;

bool Exists(const CardRoot& card, const fs::path& path) {
    if (card.Relative(path)) {
        struct stat st {};
        // The card root itself gives false here, since OpenEntry refuses it.
        return StatEntry(OpenEntry(card, path), st);
    }
    struct stat st {};
    // lstat makes a dangling link count as existing.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool EnsureFolder(const CardRoot& card, const fs::path& path, bool flush) {
    const CardEntry entry = OpenEntry(card, path);
    if (!entry.ok()) {
        return false;
    }
    if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0777) == 0) {
        return !flush || SyncFolder(entry);
    }
    // An entry already there is neither checked for its type nor flushed.
    return errno == EEXIST;
}

bool DeleteFile(const CardRoot& card, const fs::path& path, bool flush) {
    const CardEntry entry = OpenEntry(card, path);
    struct stat st {};
    if (!StatEntry(entry, st)) {
        return false;
    }
    // unlinkat heeds the folder's permissions, not the file's own, so a read-only file must be
    // refused here.
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) {
        errno = NotAFile(st);
        return false;
    }
    // With `flush`, false can also mean that the file is gone but its removal was not made
    // durable.
    return ::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 && (!flush || SyncFolder(entry));
}

bool StatOnCard(const CardRoot& card, const fs::path& path, struct stat& st) {
    return card.Relative(path) && *card.Relative(path) != "." && StatEntry(OpenEntry(card, path), st);
}

std::optional<std::uint64_t> FileSize(const CardRoot& card, const fs::path& path) {
    struct stat st {};
    if (card.Relative(path)) {
        if (!StatEntry(OpenEntry(card, path), st)) {
            return std::nullopt;
        }
    } else if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool RemoveEmptyFolder(const CardRoot& card, const fs::path& path) {
    const CardEntry entry = OpenEntry(card, path);
    // AT_REMOVEDIR has the kernel refuse files and filled folders, so no look is needed
    // beforehand.
    return entry.ok() && ::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace norvel
