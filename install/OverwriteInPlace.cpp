#include "install/FilePrimitives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "install/CardEntry.h"
#include "install/CopyContent.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

// The last resort on a card without room for a temporary copy: the existing file is overwritten in
// place, as a plain copy would. Only a regular file with exactly one link is, so that nothing is
// written through a hard link, and only when its allocated blocks and the free space surely take
// the new bytes: a sparse file holds only its blocks, wherever its holes lie. A card that is simply
// too small keeps its old file whole.
bool OverwriteInPlaceImpl(const CardEntry& entry, const struct stat& old, const CopyContent& content,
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

}  // namespace

bool OverwriteInPlace(const CardRoot& card, const CopyContent& content, const fs::path& destination,
                      const CopyProgress& progress) {
    const CardEntry entry = OpenEntry(card, destination);
    struct stat old {};
    bool exists = false;
    if (!DestinationTakes(entry, true, old, exists) || !exists) {
        return false;
    }
    return OverwriteInPlaceImpl(entry, old, content, progress);
}

bool OverwriteFileInPlace(const CardRoot& card, const fs::path& source, const fs::path& destination,
                          const CopyProgress& progress) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    return in.ok() &&
           OverwriteInPlace(card, CopyContent(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                            destination, progress);
}

bool OverwriteTextInPlace(const CardRoot& card, std::string_view text, const fs::path& destination) {
    return OverwriteInPlace(card, CopyContent(text), destination, {});
}

}  // namespace norvel
