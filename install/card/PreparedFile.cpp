// Prepared copies: the hidden temporary file beside the destination, its rename into place, and the
// removal of what an interrupted copy left.
#include "install/card/PreparedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "install/card/CardEntry.h"
#include "install/card/CopyContent.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPreparedSuffix = ".norvel-tmp";
constexpr std::size_t kRandomLength = 6;

bool NoRoom() {
    return errno == ENOSPC || errno == EDQUOT;
}

std::uint64_t FreeBytes(int folder) {
    struct statvfs vfs {};
    return ::fstatvfs(folder, &vfs) == 0 ? static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize : 0;
}

std::string RandomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, kRandomLength> bytes{};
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
PrepareResult WriteTemp(const CardEntry& entry, const CopyContent& content, const CopyProgress& progress,
                        bool flush, std::string& temp) {
    Fd out;
    for (int attempt = 0; attempt < 16 && !out.ok(); ++attempt) {
        temp = "." + entry.name + "." + RandomSuffix() + std::string(kPreparedSuffix);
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
        content.SetAttributes(out.get());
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

// Renames the copy `temp` in the folder `from` to the entry's name in the entry's folder; they are
// the same folder unless it was moved since the copy was written.
bool PlaceTemp(int from, const CardEntry& entry, const std::string& temp, bool replace) {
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

// ".NAME.XXXXXX.norvel-tmp", as WriteTemp makes them.
bool IsCopyLeftover(std::string_view name) {
    if (name.size() < 1 + PreparedNameExtra() || name.front() != '.' || !name.ends_with(kPreparedSuffix)) {
        return false;
    }
    name.remove_suffix(kPreparedSuffix.size());
    const std::string_view random = name.substr(name.size() - kRandomLength);
    for (char c : random) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return name[name.size() - kRandomLength - 1] == '.';
}

}  // namespace

std::size_t PreparedNameExtra() {
    return 1 + 1 + kRandomLength + kPreparedSuffix.size();  // ".NAME.XXXXXX.norvel-tmp"
}

PrepareResult PrepareContent(const CardRoot& card, const CopyContent& content, const fs::path& destination,
                             std::optional<bool> replace, bool flush, const CopyProgress& progress,
                             PreparedFile& prepared) {
    CardEntry entry = OpenEntry(card, destination);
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

PrepareResult PrepareCopy(const CardRoot& card, const fs::path& source, const fs::path& destination,
                          const PrepareOptions& options, const CopyProgress& progress,
                          PreparedFile& prepared) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    if (!in.ok()) {
        return PrepareResult::kFailed;
    }
    CopyContent content(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim);
    if (options.keepOwnership) {
        content.KeepOwnership(st);
    }
    return PrepareContent(card, content, destination, options.replace, options.flush, progress, prepared);
}

PrepareResult PrepareText(const CardRoot& card, std::string_view text, const fs::path& destination,
                          const PrepareOptions& options, PreparedFile& prepared) {
    return PrepareContent(card, CopyContent(text), destination, options.replace, options.flush, {}, prepared);
}

bool PlacePrepared(const CardRoot& card, const PreparedFile& prepared, bool replace) {
    const CardEntry entry = OpenEntry(card, prepared.destination);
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
    const CardEntry entry = OpenEntry(card, prepared.destination);
    if (entry.ok()) {
        ::unlinkat(entry.folder.get(), prepared.temp.c_str(), 0);
    }
}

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

}  // namespace norvel
