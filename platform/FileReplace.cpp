#include "platform/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace norvel {

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& target, std::string_view content) {
    // The entry itself is replaced, never what a link points to; a link gives no owner or mode.
    struct stat status {};
    const struct stat* old =
        ::lstat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? &status : nullptr;
    static std::atomic<unsigned> counter{0};
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid()) + ".";
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // A name left by an earlier run that was cut off is simply skipped.
        temp = dir / (stem + std::to_string(counter.fetch_add(1)) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old != nullptr ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    if (old != nullptr) {
        // Run as root, the new file would otherwise change owner; where the file system cannot
        // hold owners or modes (FAT), failing here changes nothing that matters.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            [[maybe_unused]] const int chowned = ::fchown(fd, old->st_uid, old->st_gid);
        }
        // New contents are no longer what a setuid or setgid bit was granted to.
        [[maybe_unused]] const int chmodded = ::fchmod(fd, old->st_mode & 0777);
    }
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself is durable only once the folder is flushed.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace norvel
