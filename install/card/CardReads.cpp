// Reading card files: small files whole, and a copy read back from the card to compare it.

#include "install/card/CardReads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "install/card/CardEntry.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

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

// How many files ahead of the one compared the card is already reading.
constexpr std::size_t kReadAheadFiles = 32;

// Opens a card file for reading it back: its pages, clean since the copy was flushed, are dropped
// from the cache first, so the bytes come from the card, and the card is asked for all of them at once.
Fd OpenForReadBack(const CardRoot& card, const fs::path& onCard) {
    Fd fd(OpenCardFile(card, onCard));
    if (fd.ok()) {
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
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

int OpenCardFile(const CardRoot& card, const fs::path& path) {
    const std::optional<fs::path> relative = card.Relative(path);
    if (!relative) {
        return -1;
    }
    struct stat st {};
    return OpenSource(card, path, st).release();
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

ReadBackQueue::ReadBackQueue(const CardRoot& card, std::vector<fs::path> files)
    : card_(card), files_(std::move(files)) {}

ReadBack ReadBackQueue::CompareWithSource(std::size_t i, const fs::path& source) {
    const Fd copy = Take(i);
    struct stat st {};
    const Fd original = OpenSource(card_, source, st);
    if (!original.ok() || !copy.ok()) {
        return ReadBack::kUnreadable;
    }
    return Compare(copy, [&](char* data, std::size_t size, std::size_t& got) {
        return ReadUpTo(original.get(), data, size, got);
    });
}

ReadBack ReadBackQueue::CompareWithText(std::size_t i, std::string_view text) {
    const Fd copy = Take(i);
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

Fd ReadBackQueue::Take(std::size_t i) {
    const std::size_t taken = next_ - started_.size();  // files already handed out
    if (i != taken) {
        errno = EINVAL;
        return Fd();
    }
    while (next_ < files_.size() && next_ < i + kReadAheadFiles) {
        Fd fd = OpenForReadBack(card_, files_[next_]);
        const int error = fd.ok() ? 0 : errno;
        started_.emplace_back(std::move(fd), error);
        ++next_;
    }
    if (started_.empty()) {
        errno = EINVAL;
        return Fd();
    }
    Fd fd = std::move(started_.front().first);
    const int error = started_.front().second;
    started_.pop_front();
    errno = error;
    return fd;
}

}  // namespace norvel
