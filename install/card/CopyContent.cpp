#include "install/card/CopyContent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace norvel {

namespace {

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

}  // namespace

bool CopyContent::WriteTo(int out, const CopyProgress& progress) const {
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

void CopyContent::KeepOwnership(const struct stat& source) {
    keepOwnership_ = true;
    mode_ = source.st_mode & 07777;
    uid_ = source.st_uid;
    gid_ = source.st_gid;
}

void CopyContent::SetAttributes(int out) const {
    if (fd_ >= 0) {
        const struct timespec times[2] = {mtime_, mtime_};
        ::futimens(out, times);
    }
    if (keepOwnership_) {
        // The owner first: a change of owner clears the set-user and set-group bits. A card without
        // owners or modes (FAT) keeps its own, which fails nothing.
        if (::geteuid() == 0 && ::fchown(out, uid_, gid_) != 0) {
            errno = 0;
        }
        if (::fchmod(out, mode_) != 0) {
            errno = 0;
        }
    }
}

bool CopyContent::CopyData(int to, const CopyProgress& progress) const {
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

}  // namespace norvel
