#include "install/FilePrimitives.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "online/TempFile.h"
#include "platform/FileReplace.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closing reports write-back errors that NFS and some card drivers keep until then.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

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

bool CopyData(int from, int to, off_t size) {
    // copy_file_range lets the kernel move the data; it is not offered between every pair of
    // filesystems, so fall back to plain reads and writes.
    off_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(size - done), 0);
        if (n > 0) {
            done += n;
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
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) {
            return false;
        }
    }
}

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Gives a file `mode`; where the filesystem cannot take the whole mode, at least the read-only
// attribute, which is all a FAT card keeps of it.
void ApplyMode(int fd, mode_t mode) {
    if (::fchmod(fd, mode) == 0) {
        return;
    }
    struct stat current {};
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && ::fstat(fd, &current) == 0) {
        ::fchmod(fd, current.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    }
}

// A hidden file in the destination's folder that receives the data before it takes the real name.
struct TempBeside {
    std::string path;
    int fd = -1;
};

TempBeside MakeTempBeside(const fs::path& destination) {
    TempBeside t;
    std::string pattern =
        (destination.parent_path() / ("." + destination.filename().string() + ".XXXXXX")).string();
    t.fd = ::mkstemp(pattern.data());
    if (t.fd >= 0) {
        t.path = pattern;
    }
    return t;
}

enum class Replace { kAllowed, kRefused };

// Writes the source's bytes into a temporary file beside `destination` and moves it into place.
// `finish` performs that last step and reports whether it took.
template <typename Finish>
bool CopyThroughTemp(const fs::path& source, const fs::path& destination, Finish finish) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.ok()) {
        return false;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    TempBeside temp = MakeTempBeside(destination);
    if (temp.fd < 0) {
        return false;
    }
    Fd out(temp.fd);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = CopyData(in.get(), out.get(), st.st_size);
    if (ok) {
        // The attributes go with the copy, the read-only bit last, once the data is written. FAT
        // drivers refuse modes they cannot represent, or any change at all; the data matters more.
        ApplyMode(out.get(), st.st_mode & 07777);
        ::futimens(out.get(), times);
    }
    ok = out.Close() && ok;
    ok = ok && finish(temp.path);
    if (!ok) {
        ::unlink(temp.path.c_str());
    }
    return ok;
}

bool CopyFileImpl(const fs::path& source, const fs::path& destination, Replace replace) {
    struct stat dst {};
    if (::lstat(destination.c_str(), &dst) == 0) {
        if (replace == Replace::kRefused || S_ISDIR(dst.st_mode) || IsReadOnly(dst)) {
            return false;
        }
    }
    return CopyThroughTemp(source, destination, [&](const std::string& temp) {
        if (replace == Replace::kAllowed) {
            return ::rename(temp.c_str(), destination.c_str()) == 0;
        }
        // link() refuses an existing name, which keeps "no replace" true even against a racing writer;
        // filesystems without hard links (FAT) get a rename after a fresh check.
        if (::link(temp.c_str(), destination.c_str()) == 0) {
            ::unlink(temp.c_str());
            return true;
        }
        if (errno == EEXIST) {
            return false;
        }
        struct stat again {};
        return ::lstat(destination.c_str(), &again) != 0 && errno == ENOENT &&
               ::rename(temp.c_str(), destination.c_str()) == 0;
    });
}

}  // namespace

bool Exists(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool EnsureFolder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return true;
    }
    return errno == EEXIST;
}

bool CopyOver(const fs::path& source, const fs::path& destination) {
    return CopyFileImpl(source, destination, Replace::kAllowed);
}

bool CopyNoReplace(const fs::path& source, const fs::path& destination) {
    return CopyFileImpl(source, destination, Replace::kRefused);
}

MoveResult MoveNoReplace(const fs::path& source, const fs::path& destination) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) {
        return MoveResult::kFailed;
    }
    if (Exists(destination)) {
        return MoveResult::kAlreadyExists;
    }
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return MoveResult::kMoved;
    }
    if (errno == EEXIST) {
        return MoveResult::kAlreadyExists;
    }
    if (errno == EINVAL && !Exists(destination)) {
        // The filesystem has no "no replace" rename; the check above has to do.
        if (::rename(source.c_str(), destination.c_str()) == 0) {
            return MoveResult::kMoved;
        }
    }
    if (errno != EXDEV || !S_ISREG(st.st_mode)) {
        return MoveResult::kFailed;
    }
    // Another filesystem: the data is copied, and the source removed only once the copy is whole.
    if (!CopyNoReplace(source, destination)) {
        return Exists(destination) ? MoveResult::kAlreadyExists : MoveResult::kFailed;
    }
    if (::unlink(source.c_str()) != 0) {
        ::unlink(destination.c_str());
        return MoveResult::kFailed;
    }
    return MoveResult::kMoved;
}

bool DeleteFile(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || IsReadOnly(st)) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool MoveAside(const fs::path& path, std::string_view prefix) {
    const fs::path temp = MakeTempFileName(prefix);
    if (temp.empty()) {
        return false;
    }
    return MoveNoReplace(path, fs::path(temp.string() + ".tmp")) == MoveResult::kMoved;
}

bool WriteWholeFile(const fs::path& path, std::string_view text) {
    struct stat dst {};
    if (::lstat(path.c_str(), &dst) == 0 && (S_ISDIR(dst.st_mode) || IsReadOnly(dst))) {
        return false;
    }
    return ReplaceFileContents(path, text);
}

bool SyncFilesystem(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) {
        return false;
    }
    return ::syncfs(fd.get()) == 0;
}

}  // namespace norvel
