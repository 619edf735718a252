/*
 * Splits a card path into an open folder and a last name, so that later calls act in that very
 * folder even if its path is renamed meanwhile. OpenEntry comes first; StatEntry and
 * DestinationTakes turn an entry that failed to open into false, while SyncFolder leaves that
 * check to its caller. OpenSource and DestinationTakes build on these looks to judge the two ends
 * of a copy.
 */
#include "install/card/CardEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace norvel {

namespace fs = std::filesystem;

CardEntry OpenEntry(const CardRoot& card, const fs::path& path) {
    CardEntry entry;
    const std::optional<fs::path> relative = card.Relative(path);
    if (!relative || *relative == ".") {
        errno = EXDEV;
        return entry;
    }
    const std::string name = relative->filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return entry;
    }
    fs::path parent = relative->parent_path();
    // "Trip.ini" has an empty parent, so "." opens the root itself; "a/Trip.ini" gives folder "a"
    // and name "Trip.ini".
    if (parent.empty()) {
        parent = ".";
    }
    entry.folder = Fd(OpenBeneath(card.Fd(), parent, O_RDONLY | O_DIRECTORY));
    entry.name = name;
    return entry;
}

bool StatEntry(const CardEntry& entry, struct stat& st) {
    return entry.ok() && ::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SyncFolder(const CardEntry& entry) {
    // EINVAL means the filesystem cannot fsync a folder at all, which counts as done; other errors
    // fail.
    return ::fsync(entry.folder.get()) == 0 || errno == EINVAL;
}

bool IsReadOnly(const struct stat& st) {
    // One write bit, whoever's it is, makes the file writable: 0444 is read-only, 0464 is not.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int NotAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    // DestinationTakes passes a regular file here only when it is read-only, hence EACCES.
    return S_ISREG(st.st_mode) ? EACCES : EINVAL;
}

Fd OpenSource(const CardRoot& card, const fs::path& source, struct stat& st) {
    Fd fd;
    // Without O_NONBLOCK, a FIFO swapped in after the look could block the open.
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (card.Relative(source)) {
        const CardEntry entry = OpenEntry(card, source);
        if (!StatEntry(entry, st)) {
            return Fd();
        }
        if (!S_ISREG(st.st_mode)) {
            errno = NotAFile(st);
            return Fd();
        }
        fd = Fd(::openat(entry.folder.get(), entry.name.c_str(), kRead | O_NOFOLLOW));
    } else if (!source.empty()) {
        if (::stat(source.c_str(), &st) != 0) {
            return Fd();
        }
        if (!S_ISREG(st.st_mode)) {
            errno = NotAFile(st);
            return Fd();
        }
        fd = Fd(::open(source.c_str(), kRead));
    }
    struct stat opened {};
    if (!fd.ok() || ::fstat(fd.get(), &opened) != 0) {
        return Fd();
    }
    if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
        errno = EAGAIN;  // swapped between the look and the open
        return Fd();
    }
    // Size and times now come from the opened descriptor, as the file may have grown since the
    // look.
    st = opened;
    return fd;
}

bool DestinationTakes(const CardEntry& entry, bool replace, struct stat& old, bool& exists) {
    if (!entry.ok()) {
        return false;
    }
    exists = StatEntry(entry, old);
    if (exists && (!replace || !S_ISREG(old.st_mode) || IsReadOnly(old))) {
        errno = !replace ? EEXIST : NotAFile(old);
        return false;
    }
    // Only ENOENT proves the name free; after another stat error the destination is refused.
    return exists || errno == ENOENT;
}

}  // namespace norvel
