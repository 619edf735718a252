
#include "install/card/CardMoves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "install/card/CardEntry.h"
#include "install/card/CopyContent.h"
#include "platform/TempFile.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

// Whether the file open as `in` is one regular file of at most `maxSize` bytes; sets errno when not.
bool WithinBound(int in, std::uint64_t maxSize, struct stat& st) {
    if (::fstat(in, &st) != 0) {
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = NotAFile(st);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
        errno = EFBIG;
        return false;
    }
    return true;
}

// Moves a regular card file to a path off the card that must not exist yet. The file is opened
// first and judged on that descriptor, not on what a look at its name said earlier: one of more
// than `maxSize` bytes stays where it is (EFBIG). A copy to another filesystem reads that very
// descriptor; a rename must have moved the file that was judged, or it is moved back.
MoveResult MoveOffCard(const CardEntry& from, const fs::path& destination, bool flush,
                       std::uint64_t maxSize) {
    Fd in(::openat(from.folder.get(), from.name.c_str(),
                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!in.ok() || !WithinBound(in.get(), maxSize, st)) {
        return MoveResult::kFailed;
    }
    if (::renameat2(from.folder.get(), from.name.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) ==
        0) {
        struct stat moved {};
        struct stat now {};
        if (::lstat(destination.c_str(), &moved) != 0 || moved.st_ino != st.st_ino ||
            moved.st_dev != st.st_dev || !WithinBound(in.get(), maxSize, now)) {
            const int error = moved.st_ino != st.st_ino ? EAGAIN : errno;
            ::renameat2(AT_FDCWD, destination.c_str(), from.folder.get(), from.name.c_str(),
                        RENAME_NOREPLACE);
            errno = error;
            return MoveResult::kFailed;
        }
        return !flush || SyncFolder(from) ? MoveResult::kMoved : MoveResult::kFailed;
    }
    if (errno == EEXIST) {
        return MoveResult::kAlreadyExists;
    }
    if (errno != EXDEV) {
        return MoveResult::kFailed;
    }
    // Another filesystem: the data is copied, and the card file removed only once the copy is whole.
    Fd out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out.ok()) {
        return errno == EEXIST ? MoveResult::kAlreadyExists : MoveResult::kFailed;
    }
    CopyContent content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim);
    content.LimitTo(maxSize);
    bool ok = content.WriteTo(out.get(), {});
    if (ok) {
        content.SetAttributes(out.get());
        ok = !flush || ::fsync(out.get()) == 0;
    }
    ok = out.Close() && ok;
    if (!ok || ::unlinkat(from.folder.get(), from.name.c_str(), 0) != 0) {
        const int error = errno;
        ::unlink(destination.c_str());
        errno = error;
        return MoveResult::kFailed;
    }
    return !flush || SyncFolder(from) ? MoveResult::kMoved : MoveResult::kFailed;
}

MoveResult MoveBounded(const CardRoot& card, const fs::path& source, const fs::path& destination, bool flush,
                       std::uint64_t maxSize) {
    const CardEntry from = OpenEntry(card, source);
    struct stat st {};
    if (!StatEntry(from, st)) {
        return MoveResult::kFailed;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = NotAFile(st);
        return MoveResult::kFailed;
    }
    if (!card.Relative(destination)) {
        return MoveOffCard(from, destination, flush, maxSize);
    }
    const CardEntry to = OpenEntry(card, destination);
    if (!to.ok()) {
        return MoveResult::kFailed;
    }
    struct stat existing {};
    if (StatEntry(to, existing)) {
        return MoveResult::kAlreadyExists;
    }
    const auto moved = [&] {
        return !flush || (SyncFolder(from) && SyncFolder(to)) ? MoveResult::kMoved : MoveResult::kFailed;
    };
    if (::renameat2(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return moved();
    }
    if (errno == EEXIST) {
        return MoveResult::kAlreadyExists;
    }
    if (errno == EINVAL && !StatEntry(to, existing)) {
        // The filesystem has no "no replace" rename; the check above has to do.
        if (::renameat(from.folder.get(), from.name.c_str(), to.folder.get(), to.name.c_str()) == 0) {
            return moved();
        }
    }
    return MoveResult::kFailed;
}

}  // namespace

MoveResult MoveNoReplace(const CardRoot& card, const fs::path& source, const fs::path& destination,
                         bool flush) {
    return MoveBounded(card, source, destination, flush, std::numeric_limits<std::uint64_t>::max());
}

bool MoveAside(const CardRoot& card, const fs::path& path, std::string_view prefix,
               std::vector<fs::path>* made, bool flush, std::uint64_t maxSize) {
    // The name beside the reserved one may be taken by someone else; another reservation is made,
    // and the unused one given back.
    for (int attempt = 0; attempt < 128; ++attempt) {
        const fs::path reserved = MakeTempFileName(prefix);
        if (reserved.empty()) {
            return false;
        }
        const fs::path moved(reserved.string() + ".tmp");
        const MoveResult result = MoveBounded(card, path, moved, flush, maxSize);
        if (result != MoveResult::kAlreadyExists) {
            const int error = errno;
            if (made != nullptr) {
                made->push_back(reserved);
                if (result == MoveResult::kMoved) {
                    made->push_back(moved);
                }
            }
            errno = error;
            return result == MoveResult::kMoved;
        }
        ::unlink(reserved.c_str());
    }
    return false;
}

}  // namespace norvel
