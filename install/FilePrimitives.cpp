#include "install/FilePrimitives.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/TempFile.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

std::atomic<bool> walkOnly{false};

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closing reports write-back errors that NFS and some card drivers keep until then.
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_ = -1;
};

// Opens `relative` beneath the folder `rootFd`, refusing any symlink and any way out of it. openat2
// does this in the kernel; where it is missing (older kernels, sandboxes that filter it), each
// folder of the path is opened with O_NOFOLLOW in turn.
int OpenBeneath(int rootFd, const fs::path& relative, int flags, mode_t mode = 0) {
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (relative.is_absolute()) {
        errno = EXDEV;
        return -1;
    }
    if (!walkOnly.load()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
            if (fd >= 0) {
                return static_cast<int>(fd);
            }
            // EAGAIN: a rename elsewhere raced with the lookup, which the kernel then refuses.
            if (errno != EAGAIN) {
                break;
            }
        }
        if (errno != ENOSYS && errno != EPERM) {
            return -1;
        }
    }
    std::vector<std::string> parts;
    for (const fs::path& element : relative) {
        const std::string part = element.string();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        return ::openat(rootFd, ".", flags, mode);
    }
    Fd folder;
    int at = rootFd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.ok()) {
            return -1;
        }
        folder = std::move(next);
        at = folder.get();
    }
    return ::openat(at, parts.back().c_str(), flags, mode);
}

// A card entry: its folder, opened beneath the card root, and its name in there.
struct Entry {
    Fd folder;
    std::string name;
    bool ok() const { return folder.ok() && !name.empty(); }
};

Entry OpenEntry(const CardRoot& card, const fs::path& path) {
    Entry entry;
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
    if (parent.empty()) {
        parent = ".";
    }
    entry.folder = Fd(OpenBeneath(card.Fd(), parent, O_RDONLY | O_DIRECTORY));
    entry.name = name;
    return entry;
}

bool StatEntry(const Entry& entry, struct stat& st) {
    return entry.ok() && ::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Makes a change of the folder's entries durable; FUSE card drivers do not pass a syncfs on.
bool SyncFolder(const Entry& entry) {
    return ::fsync(entry.folder.get()) == 0 || errno == EINVAL;
}

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The reason an entry is refused where a writable regular file is expected.
int NotAFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    return S_ISREG(st.st_mode) ? EACCES : EINVAL;
}

// Opens a file to read from: beneath the card root when it lies on the card, else the program's own
// file, whose links are followed. Its type is looked at before it is opened, so that a device node,
// FIFO or socket never sees an open; the file opened must then be the one looked at.
Fd OpenSource(const CardRoot& card, const fs::path& source, struct stat& st) {
    Fd fd;
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (card.Relative(source)) {
        const Entry entry = OpenEntry(card, source);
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
    st = opened;
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What a copy writes: a file from its first byte, or text.
class Content {
  public:
    Content(int fd, std::uint64_t size, const struct timespec& mtime) : fd_(fd), size_(size), mtime_(mtime) {}
    explicit Content(std::string_view text) : text_(text), size_(text.size()) {}

    std::uint64_t Size() const { return size_; }

    // A file is read no further than `limit` bytes: one that has grown past it since it was judged
    // fails the copy (EFBIG) instead of being copied whole.
    void LimitTo(std::uint64_t limit) { limit_ = limit; }

    bool WriteTo(int out, const CopyProgress& progress) const {
        if (fd_ < 0) {
            const bool ok = WriteAll(out, text_.data(), text_.size());
            if (ok && progress) {
                progress(size_);
            }
            return ok;
        }
        if (::lseek(fd_, 0, SEEK_SET) != 0) {
            return false;
        }
        return CopyData(out, progress);
    }

    void SetTime(int out) const {
        if (fd_ >= 0) {
            const struct timespec times[2] = {mtime_, mtime_};
            ::futimens(out, times);
        }
    }

  private:
    bool CopyData(int to, const CopyProgress& progress) const {
        // copy_file_range lets the kernel move the data; it is not offered between every pair of
        // filesystems, so fall back to plain reads and writes.
        std::uint64_t done = 0;
        while (done < size_) {
            const ssize_t n =
                ::copy_file_range(fd_, nullptr, to, nullptr, static_cast<std::size_t>(size_ - done), 0);
            if (n > 0) {
                done += static_cast<std::uint64_t>(n);
                if (progress) {
                    progress(done);
                }
                continue;
            }
            if (n == 0) {
                break;  // the source shrank while we copied
            }
            if (errno == EINTR) {
                continue;
            }
            if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                break;
            }
            return false;
        }
        std::array<char, 1 << 16> buffer{};
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (static_cast<std::uint64_t>(n) > limit_ - std::min(done, limit_)) {
                errno = EFBIG;
                return false;
            }
            if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) {
                return false;
            }
            done += static_cast<std::uint64_t>(n);
            if (progress) {
                progress(done);
            }
        }
    }

    int fd_ = -1;
    std::string_view text_;
    std::uint64_t size_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
    struct timespec mtime_ {};
};

bool NoRoom() {
    return errno == ENOSPC || errno == EDQUOT;
}

std::uint64_t FreeBytes(int folder) {
    struct statvfs vfs {};
    return ::fstatvfs(folder, &vfs) == 0 ? static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize : 0;
}

std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 6> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        static std::atomic<unsigned> counter{0};
        const unsigned n = counter.fetch_add(1) ^ static_cast<unsigned>(::getpid());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(n >> (i * 5));
        }
    }
    std::string s;
    for (unsigned char b : bytes) {
        s += kChars[b % (sizeof kChars - 1)];
    }
    return s;
}

// Writes `content` to a new hidden file beside the entry and closes it, flushed when `flush`; its
// name is `temp`.
PrepareResult WriteTemp(const Entry& entry, const Content& content, const CopyProgress& progress, bool flush,
                        std::string& temp) {
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.ok(); ++attempt) {
        temp = "." + entry.name + "." + RandomSuffix() + ".norvel-tmp";
        out = Fd(::openat(entry.folder.get(), temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!out.ok() && errno != EEXIST) {
            return NoRoom() || FreeBytes(entry.folder.get()) == 0 ? PrepareResult::kNoRoom
                                                                  : PrepareResult::kFailed;
        }
    }
    if (!out.ok()) {
        return PrepareResult::kFailed;
    }
    bool ok = content.WriteTo(out.get(), progress);
    if (ok) {
        content.SetTime(out.get());
        ok = !flush || ::fsync(out.get()) == 0;
    }
    const int error = errno;
    ok = out.Close() && ok;
    if (!ok) {
        // Some FUSE drivers (fusefat) answer a full card with EPERM, so the free space decides too.
        const bool noRoom =
            error == ENOSPC || error == EDQUOT || FreeBytes(entry.folder.get()) < content.Size();
        ::unlinkat(entry.folder.get(), temp.c_str(), 0);
        errno = error;
        return noRoom ? PrepareResult::kNoRoom : PrepareResult::kFailed;
    }
    return PrepareResult::kDone;
}

// The last resort on a card without room for a temporary copy: the existing file is overwritten in
// place, as a plain copy would. Only a regular file with exactly one link is, so that nothing is
// written through a hard link, and only when its allocated blocks and the free space surely take
// the new bytes: a sparse file holds only its blocks, wherever its holes lie. A card that is simply
// too small keeps its old file whole.
bool OverwriteInPlaceImpl(const Entry& entry, const struct stat& old, const Content& content,
                          const CopyProgress& progress) {
    struct statvfs vfs {};
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || ::fstatvfs(entry.folder.get(), &vfs) != 0) {
        errno = old.st_nlink != 1 ? EMLINK : errno;
        return false;
    }
    const std::uint64_t cluster = vfs.f_frsize > 0 ? vfs.f_frsize : 512;
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    const std::uint64_t blocks = static_cast<std::uint64_t>(old.st_blocks) * 512;
    const std::uint64_t size = static_cast<std::uint64_t>(old.st_size);
    // A file whose blocks cover its bytes holds its clusters and needs only the growth; a sparse one
    // may need a cluster for every one of its holes.
    const std::uint64_t held = blocks >= size ? RoundUp(size, cluster) : 0;
    const std::uint64_t needed = RoundUp(content.Size(), cluster);
    if (needed > held && needed - held > free) {
        errno = ENOSPC;
        return false;
    }
    Fd out(::openat(entry.folder.get(), entry.name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (!out.ok() || ::fstat(out.get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != old.st_ino ||
        now.st_nlink != 1) {
        return false;
    }
    // Only a file that was longer is cut: some FUSE drivers refuse any ftruncate.
    bool ok = content.WriteTo(out.get(), progress) && ::fstat(out.get(), &now) == 0 &&
              (static_cast<std::uint64_t>(now.st_size) == content.Size() ||
               ::ftruncate(out.get(), static_cast<off_t>(content.Size())) == 0);
    if (ok) {
        content.SetTime(out.get());
        ok = ::fsync(out.get()) == 0;
    }
    return out.Close() && ok;
}

// Renames the copy `temp` in the folder `from` to the entry's name in the entry's folder; they are
// the same folder unless it was moved since the copy was written.
bool PlaceTemp(int from, const Entry& entry, const std::string& temp, bool replace) {
    const int folder = entry.folder.get();
    if (replace) {
        // rename replaces whatever entry has the name now, a link included, without following it.
        return ::renameat(from, temp.c_str(), folder, entry.name.c_str()) == 0;
    }
    // The name must stay free even against a racing writer: renameat2 refuses an existing name;
    // filesystems without it (FAT through some drivers) get a hard link, or a rename after a check.
    if (::renameat2(from, temp.c_str(), folder, entry.name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (::linkat(from, temp.c_str(), folder, entry.name.c_str(), 0) == 0) {
        ::unlinkat(from, temp.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    struct stat again {};
    return ::fstatat(folder, entry.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
           ::renameat(from, temp.c_str(), folder, entry.name.c_str()) == 0;
}

// The destination may take the new file: free, or (when `replace`) a writable regular file.
bool DestinationTakes(const Entry& entry, bool replace, struct stat& old, bool& exists) {
    if (!entry.ok()) {
        return false;
    }
    exists = StatEntry(entry, old);
    if (exists && (!replace || !S_ISREG(old.st_mode) || IsReadOnly(old))) {
        errno = !replace ? EEXIST : NotAFile(old);
        return false;
    }
    return exists || errno == ENOENT;
}

PrepareResult PrepareContent(const CardRoot& card, const Content& content, const fs::path& destination,
                             std::optional<bool> replace, bool flush, const CopyProgress& progress,
                             PreparedFile& prepared) {
    Entry entry = OpenEntry(card, destination);
    struct stat old {};
    bool exists = false;
    if (!entry.ok() || (replace && !DestinationTakes(entry, *replace, old, exists))) {
        return PrepareResult::kFailed;
    }
    prepared.destination = destination;
    const PrepareResult result = WriteTemp(entry, content, progress, flush, prepared.temp);
    if (result == PrepareResult::kDone) {
        prepared.folder = FolderHandle(entry.folder.release());
    }
    return result;
}

bool OverwriteInPlace(const CardRoot& card, const Content& content, const fs::path& destination,
                      const CopyProgress& progress) {
    const Entry entry = OpenEntry(card, destination);
    struct stat old {};
    bool exists = false;
    if (!DestinationTakes(entry, true, old, exists) || !exists) {
        return false;
    }
    return OverwriteInPlaceImpl(entry, old, content, progress);
}

// Writes the file as the standalone primitives do: a temporary copy flushed and renamed into place,
// the folder flushed after; in place only when there is no room for the copy.
bool WriteFileImpl(const CardRoot& card, const Content& content, const fs::path& destination, bool replace,
                   const CopyProgress& progress) {
    PreparedFile prepared;
    const PrepareResult result =
        PrepareContent(card, content, destination, replace, true, progress, prepared);
    if (result == PrepareResult::kNoRoom && replace) {
        return OverwriteInPlace(card, content, destination, progress);
    }
    return result == PrepareResult::kDone && PlacePrepared(card, prepared, replace) &&
           SyncFolderOf(card, destination);
}

bool CopyFileImpl(const CardRoot& card, const fs::path& source, const fs::path& destination, bool replace,
                  const CopyProgress& progress) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    if (!in.ok()) {
        return false;
    }
    return WriteFileImpl(card, Content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                         destination, replace, progress);
}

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
MoveResult MoveOffCard(const Entry& from, const fs::path& destination, bool flush, std::uint64_t maxSize) {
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
    Content content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim);
    content.LimitTo(maxSize);
    bool ok = content.WriteTo(out.get(), {});
    if (ok) {
        content.SetTime(out.get());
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

}  // namespace

CardRoot::CardRoot(const fs::path& root) {
    std::error_code error;
    fs::path absolute = fs::absolute(root, error).lexically_normal();
    if (error || root.empty()) {
        return;
    }
    if (!absolute.has_filename() && absolute.has_relative_path()) {
        absolute = absolute.parent_path();
    }
    path_ = absolute;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CardRoot::CardRoot(CardRoot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

CardRoot& CardRoot::operator=(CardRoot&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

CardRoot::~CardRoot() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FolderHandle::FolderHandle(int fd) {
    if (fd >= 0) {
        fd_ = std::shared_ptr<const int>(new int(fd), [](const int* held) {
            ::close(*held);
            delete held;
        });
    }
}

CardLock::CardLock(const CardRoot& card) {
    // A descriptor of its own: a lock belongs to the open file, and the engine's own descriptor of
    // the root outlives the installation.
    if (card.IsOpen()) {
        fd_ = ::openat(card.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        inUse_ = errno == EWOULDBLOCK;
    }
}

CardLock::~CardLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<fs::path> CardRoot::Relative(const fs::path& path) const {
    if (!IsOpen() || path.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    fs::path relative = absolute.lexically_relative(path_);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    if (!relative.has_filename() && relative.has_parent_path()) {
        relative = relative.parent_path();
    }
    return relative;
}

bool Exists(const CardRoot& card, const fs::path& path) {
    if (card.Relative(path)) {
        struct stat st {};
        return StatEntry(OpenEntry(card, path), st);
    }
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool EnsureFolder(const CardRoot& card, const fs::path& path, bool flush) {
    const Entry entry = OpenEntry(card, path);
    if (!entry.ok()) {
        return false;
    }
    if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0777) == 0) {
        return !flush || SyncFolder(entry);
    }
    return errno == EEXIST;
}

PrepareResult PrepareCopy(const CardRoot& card, const fs::path& source, const fs::path& destination,
                          bool replace, bool flush, const CopyProgress& progress, PreparedFile& prepared) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    if (!in.ok()) {
        return PrepareResult::kFailed;
    }
    return PrepareContent(card, Content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                          destination, replace, flush, progress, prepared);
}

PrepareResult PrepareText(const CardRoot& card, std::string_view text, const fs::path& destination,
                          bool replace, bool flush, PreparedFile& prepared) {
    return PrepareContent(card, Content(text), destination, replace, flush, {}, prepared);
}

bool PlacePrepared(const CardRoot& card, const PreparedFile& prepared, bool replace) {
    const Entry entry = OpenEntry(card, prepared.destination);
    struct stat old {};
    bool exists = false;
    // What took the name since the copy was made is checked again: a link or a FIFO is replaced
    // only as the rename replaces it, never written through, and a read-only file stays.
    const int from = prepared.folder.IsOpen() ? prepared.folder.Fd() : entry.folder.get();
    if (!DestinationTakes(entry, replace, old, exists) || !PlaceTemp(from, entry, prepared.temp, replace)) {
        const int error = errno;
        DiscardPrepared(card, prepared);
        errno = error;
        return false;
    }
    return true;
}

void DiscardPrepared(const CardRoot& card, const PreparedFile& prepared) {
    if (prepared.temp.empty()) {
        return;
    }
    if (prepared.folder.IsOpen()) {
        ::unlinkat(prepared.folder.Fd(), prepared.temp.c_str(), 0);
        return;
    }
    const Entry entry = OpenEntry(card, prepared.destination);
    if (entry.ok()) {
        ::unlinkat(entry.folder.get(), prepared.temp.c_str(), 0);
    }
}

bool OverwriteFileInPlace(const CardRoot& card, const fs::path& source, const fs::path& destination,
                          const CopyProgress& progress) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    return in.ok() &&
           OverwriteInPlace(card, Content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                            destination, progress);
}

bool OverwriteTextInPlace(const CardRoot& card, std::string_view text, const fs::path& destination) {
    return OverwriteInPlace(card, Content(text), destination, {});
}

bool SyncFolderOf(const CardRoot& card, const fs::path& path) {
    const Entry entry = OpenEntry(card, path);
    return entry.ok() && SyncFolder(entry);
}

bool SyncfsReachesCard(const CardRoot& card) {
    // The kernel's FUSE client does not pass a syncfs on to the driver (fusefat, exfat-fuse, NTFS-3G),
    // so on FUSE each file and folder is flushed by itself.
    constexpr unsigned long kFuseMagic = 0x65735546;
    struct statfs fs {};
    return card.IsOpen() && ::fstatfs(card.Fd(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) != kFuseMagic;
}

bool CopyOver(const CardRoot& card, const fs::path& source, const fs::path& destination,
              const CopyProgress& progress) {
    return CopyFileImpl(card, source, destination, true, progress);
}

bool CopyNoReplace(const CardRoot& card, const fs::path& source, const fs::path& destination,
                   const CopyProgress& progress) {
    return CopyFileImpl(card, source, destination, false, progress);
}

namespace {

MoveResult MoveBounded(const CardRoot& card, const fs::path& source, const fs::path& destination, bool flush,
                       std::uint64_t maxSize) {
    const Entry from = OpenEntry(card, source);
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
    const Entry to = OpenEntry(card, destination);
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

bool DeleteFile(const CardRoot& card, const fs::path& path, bool flush) {
    const Entry entry = OpenEntry(card, path);
    struct stat st {};
    if (!StatEntry(entry, st)) {
        return false;
    }
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) {
        errno = NotAFile(st);
        return false;
    }
    return ::unlinkat(entry.folder.get(), entry.name.c_str(), 0) == 0 && (!flush || SyncFolder(entry));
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

bool WriteWholeFile(const CardRoot& card, const fs::path& path, std::string_view text) {
    return WriteFileImpl(card, Content(text), path, true, {});
}

int OpenCardFile(const CardRoot& card, const fs::path& path) {
    const std::optional<fs::path> relative = card.Relative(path);
    if (!relative) {
        return -1;
    }
    struct stat st {};
    return OpenSource(card, path, st).release();
}

bool StatOnCard(const CardRoot& card, const fs::path& path, struct stat& st) {
    return card.Relative(path) && *card.Relative(path) != "." && StatEntry(OpenEntry(card, path), st);
}

std::optional<std::string> ReadCardFile(const CardRoot& card, const fs::path& path, std::uint64_t maxSize,
                                        Oversize oversize) {
    struct stat opened {};
    Fd fd = OpenSource(card, path, opened);
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    const bool cut = oversize == Oversize::kFirstBytes;
    if (!cut && static_cast<std::uint64_t>(st.st_size) > maxSize) {
        return std::nullopt;
    }
    // Never more than one byte past the limit is read, whatever the size said: the file may grow.
    std::string bytes;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), maxSize + 1 - bytes.size()));
        const ssize_t n = ::read(fd.get(), buffer.data(), want);
        if (n == 0) {
            return bytes;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (bytes.size() > maxSize) {
            if (!cut) {
                return std::nullopt;
            }
            bytes.resize(static_cast<std::size_t>(maxSize));
            return bytes;
        }
    }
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

std::optional<CardSpace> FreeSpace(const CardRoot& card) {
    struct statvfs vfs {};
    if (!card.IsOpen() || ::fstatvfs(card.Fd(), &vfs) != 0) {
        return std::nullopt;
    }
    if (vfs.f_blocks == 0) {
        return std::nullopt;  // a size the driver could not express, not an empty card
    }
    CardSpace space;
    space.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    space.clusterBytes = vfs.f_frsize > 0 ? vfs.f_frsize : 1;
    space.fuse = !SyncfsReachesCard(card);
    if (space.fuse && vfs.f_files > 0) {
        // fusefat reports 1 KiB units on a FAT16 card of 2 KiB clusters, but one "file" per cluster,
        // as exfat-fuse does: the size over that count, down to a power of two, is the cluster. A
        // driver that counts real files gives a larger unit, which only makes the check stricter.
        constexpr std::uint64_t kLargestCluster = 1 << 20;
        const std::uint64_t perFile =
            static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize / static_cast<std::uint64_t>(vfs.f_files);
        std::uint64_t cluster = space.clusterBytes;
        while (cluster * 2 <= std::min(perFile, kLargestCluster)) {
            cluster *= 2;
        }
        space.clusterBytes = cluster;
    }
    return space;
}

bool RemoveEmptyFolder(const CardRoot& card, const fs::path& path) {
    const Entry entry = OpenEntry(card, path);
    return entry.ok() && ::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) == 0;
}

namespace {

// Reads exactly `size` bytes or up to the end of the file.
bool ReadUpTo(int fd, char* data, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens a card file for reading it back: its pages, clean since the copy was flushed, are dropped
// from the cache first, so the bytes come from the card.
Fd OpenForReadBack(const CardRoot& card, const fs::path& onCard) {
    Fd fd(OpenCardFile(card, onCard));
    if (fd.ok()) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }
    return fd;
}

template <typename Expected>
ReadBack Compare(const Fd& copy, Expected&& expected) {
    std::array<char, 1 << 16> a{};
    std::array<char, 1 << 16> b{};
    for (;;) {
        std::size_t gotA = 0;
        std::size_t gotB = 0;
        if (!ReadUpTo(copy.get(), a.data(), a.size(), gotA) || !expected(b.data(), b.size(), gotB)) {
            return ReadBack::kUnreadable;
        }
        if (gotA != gotB || std::memcmp(a.data(), b.data(), gotA) != 0) {
            return ReadBack::kDiffers;
        }
        if (gotA == 0) {
            return ReadBack::kSame;
        }
    }
}

}  // namespace

ReadBack CompareWithSource(const CardRoot& card, const fs::path& onCard, const fs::path& source) {
    struct stat st {};
    const Fd original = OpenSource(card, source, st);
    const Fd copy = OpenForReadBack(card, onCard);
    if (!original.ok() || !copy.ok()) {
        return ReadBack::kUnreadable;
    }
    return Compare(copy, [&](char* data, std::size_t size, std::size_t& got) {
        return ReadUpTo(original.get(), data, size, got);
    });
}

ReadBack CompareWithText(const CardRoot& card, const fs::path& onCard, std::string_view text) {
    const Fd copy = OpenForReadBack(card, onCard);
    if (!copy.ok()) {
        return ReadBack::kUnreadable;
    }
    return Compare(copy, [&](char* data, std::size_t size, std::size_t& got) {
        got = std::min(size, text.size());
        std::memcpy(data, text.data(), got);
        text.remove_prefix(got);
        return true;
    });
}

namespace {

// ".NAME.XXXXXX.norvel-tmp", as WriteTemp makes them.
bool IsCopyLeftover(std::string_view name) {
    constexpr std::string_view kSuffix = ".norvel-tmp";
    if (name.size() < 1 + 1 + 1 + 6 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
        return false;
    }
    name.remove_suffix(kSuffix.size());
    const std::string_view random = name.substr(name.size() - 6);
    for (char c : random) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return name[name.size() - 7] == '.';
}

}  // namespace

int RemoveCopyLeftovers(const CardRoot& card, const fs::path& folder) {
    const std::optional<fs::path> relative = card.Relative(folder);
    if (!relative) {
        return 0;
    }
    Fd dir(OpenBeneath(card.Fd(), *relative, O_RDONLY | O_DIRECTORY));
    if (!dir.ok()) {
        return 0;
    }
    const int listFd = ::dup(dir.get());
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(list)) {
        if (IsCopyLeftover(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(list);
    int removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dir.get(), name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    if (removed > 0) {
        ::fsync(dir.get());
    }
    return removed;
}

bool SyncFilesystem(const CardRoot& card) {
    return card.IsOpen() && ::syncfs(card.Fd()) == 0;
}

void UseWalkResolutionForTests(bool walk) {
    walkOnly.store(walk);
}

}  // namespace norvel
