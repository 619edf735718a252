#include "app/CardFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "install/FilePrimitives.h"

namespace norvel {

CardFile ReadCardFile(const std::string& root, std::string_view relative, std::size_t cap) {
    CardFile result;
    const std::filesystem::path rel(relative);
    if (rel.empty() || rel.is_absolute()) {
        return result;
    }
    // The card's own primitives resolve the path beneath the root without following links and open
    // only a regular file, without blocking.
    const CardRoot card{std::filesystem::path(root)};
    const std::filesystem::path path = card.Path() / rel;
    result.exists = Exists(card, path);
    if (!result.exists) {
        return result;
    }
    const int fd = OpenCardFile(card, path);
    if (fd < 0) {
        return result;
    }
    // Only the first `cap` bytes are read: a huge file can neither stall the caller nor exhaust its
    // memory, and the keys that stand in that part are still found.
    std::array<char, 1 << 16> buffer{};
    bool failed = false;
    while (result.bytes.size() < cap) {
        const std::size_t want = std::min(buffer.size(), cap - result.bytes.size());
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.readable = !failed;
    if (failed) {
        result.bytes.clear();
    }
    return result;
}

}  // namespace norvel
