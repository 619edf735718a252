// What a copy writes: a file from its first byte, or text; and how far a copy has come.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

namespace norvel {

// Receives the bytes of the current file copied so far.
using CopyProgress = std::function<void(std::uint64_t bytesDone)>;

// What a copy writes: a file from its first byte, or text.
class CopyContent {
  public:
    CopyContent(int fd, std::uint64_t size, const struct timespec& mtime)
        : fd_(fd), size_(size), mtime_(mtime) {}
    explicit CopyContent(std::string_view text) : text_(text), size_(text.size()) {}

    std::uint64_t Size() const { return size_; }

    // A file is read no further than `limit` bytes: one that has grown past it since it was judged
    // fails the copy (EFBIG) instead of being copied whole.
    void LimitTo(std::uint64_t limit) { limit_ = limit; }

    // The copy takes the mode of the file open as the source, and its owner where the process may
    // give one (root): a program of the card copied to another name stays what it was.
    void KeepOwnership(const struct stat& source);

    bool WriteTo(int out, const CopyProgress& progress) const;
    // The source's modification time, and its mode and owner when kept.
    void SetAttributes(int out) const;

  private:
    bool CopyData(int to, const CopyProgress& progress) const;

    int fd_ = -1;
    std::string_view text_;
    std::uint64_t size_ = 0;
    std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
    struct timespec mtime_ {};
    bool keepOwnership_ = false;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace norvel
