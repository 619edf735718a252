#include "app/CardFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace norvel {

namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    void Reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int fd_;
};

std::vector<std::string> SplitPath(std::string_view relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (end > start) {
            parts.emplace_back(relative.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace

CardFile ReadCardFile(const std::string& root, std::string_view relative, std::size_t cap) {
    CardFile result;
    const std::vector<std::string> parts = SplitPath(relative);
    if (parts.empty()) {
        return result;
    }
    for (const std::string& part : parts) {
        if (part == "." || part == "..") {
            return result;
        }
    }
    // The root is the volume the user chose and may itself be reached through a link; below it,
    // every folder is opened without following links, so nothing is read from outside the card.
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) {
        return result;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(dir.get(), parts[i].c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!next.ok()) {
            return result;
        }
        dir = std::move(next);
    }
    const std::string& name = parts.back();
    struct stat entry {};
    if (::fstatat(dir.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return result;
    }
    result.exists = true;
    if (!S_ISREG(entry.st_mode)) {
        return result;
    }
    // Non-blocking, so that an entry swapped for a FIFO between the look and the open cannot stall
    // the read; the kind is checked again on the opened file.
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!file.ok() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return result;
    }
    std::string bytes;
    bytes.resize(
        std::min<std::size_t>(cap, static_cast<std::size_t>(std::max<off_t>(opened.st_size, 0)) + 1));
    std::size_t done = 0;
    while (done < cap) {
        if (done == bytes.size()) {
            bytes.resize(std::min(cap, bytes.size() * 2 + 4096));
        }
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return result;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    result.readable = true;
    result.bytes = std::move(bytes);
    return result;
}

}  // namespace norvel
