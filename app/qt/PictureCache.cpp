/*
 * Keeps a drawn picture in a file together with a text key that names what its pixels depend on,
 * and gives it back only for the same key. DrawingSettings collects the environment variables that
 * matter, and DrawingEnvironment joins them with the identities of the loaded drawing code, the
 * resolution and the fonts; the caller adds what is particular to its picture. StoreCachedPicture
 * writes header, key and pixel rows, and ReadCachedPicture checks them in that order. Where an
 * identity cannot be found the environment is empty, which the caller has to take as a sign not to
 * cache.
 */
#include "app/qt/PictureCache.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef NORVEL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "platform/UserFolders.h"

extern char** environ;

namespace norvel {

namespace {

namespace fs = std::filesystem;

// Stands first in the file, and a file that starts otherwise is not read. A changed layout needs
// another value, or files of the old layout would pass this check.
constexpr std::array<char, 8> kMagic{'N', 'R', 'V', 'P', 'I', 'C', '0', '1'};
// Also keeps the arithmetic in range: a row of 16384 pixels takes 65536 bytes, far below the limit
// of 32 bits.
constexpr std::uint32_t kLargestSide = 16384;
constexpr std::size_t kLargestKey = 1 << 20;

// The loaded objects whose code decides the pixels: the program itself (the first object) and the
// libraries that lay out and draw text and shapes.
constexpr std::array<std::string_view, 5> kDrawingLibraries{"libQt6Gui.so", "libQt6Core.so", "libfreetype.so",
                                                            "libharfbuzz.so", "libfontconfig.so"};

std::string Hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// The file's identity as the file system gives it, for an object without a build id.
std::string FileIdentity(const char* path) {
    // stat follows symbolic links, so a link yields the identity of the file it points to, and
    // that changes when the target is replaced.
    struct stat st {};
    if (::stat(path, &st) != 0) {
        return {};
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
           ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Walks the note segments of the object as mapped in memory, so no file is opened. The result is
// empty when no segment holds a build id.
std::string BuildId(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const std::size_t align = header.p_align >= 8 ? 8 : 4;
        // Rounds up to the alignment: with 4, a size of 5 becomes 8 and 20 stays 20. A note with a
        // 4-byte name and a 20-byte id thus takes 12 + 4 + 20 = 36 bytes.
        const auto pad = [align](std::size_t n) { return (n + align - 1) & ~(align - 1); };
        const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + header.p_vaddr);
        const unsigned char* end = at + header.p_memsz;
        while (static_cast<std::size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
            ElfW(Nhdr) note{};
            std::memcpy(&note, at, sizeof note);
            const unsigned char* name = at + sizeof note;
            const unsigned char* desc = name + pad(note.n_namesz);
            const unsigned char* next = desc + pad(note.n_descsz);
            // A note whose sizes lead past the segment, or wrap round to before its start, ends
            // the walk of this segment; the next header is still tried.
            if (next > end || next <= at) {
                break;
            }
            // The name's size counts its closing zero, which the comparison of 4 bytes includes.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                return Hex(desc, note.n_descsz);
            }
            at = next;
        }
    }
    return {};
}

// Called by dl_iterate_phdr for each loaded object, the program first. That one always adds an
// entry, even an empty one, so an empty list marks the program. Returning 0 goes on to the next
// object.
int AddDrawingObject(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto* objects = static_cast<std::vector<std::string>*>(data);
    const bool program = objects->empty();
    const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const std::string_view base =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    // Compared as a prefix, so that a name with a version after it, such as libQt6Gui.so.6,
    // matches too.
    const bool drawing = std::any_of(kDrawingLibraries.begin(), kDrawingLibraries.end(),
                                     [base](std::string_view lib) { return base.rfind(lib, 0) == 0; });
    if (!program && !drawing) {
        return 0;
    }
    std::string identity = BuildId(*info);
    if (identity.empty()) {
        // The program's own entry comes without a usable path, hence the link in /proc.
        identity = FileIdentity(program ? "/proc/self/exe" : std::string(path).c_str());
    }
    // An object that cannot be told apart from another build of it makes the whole key unknown.
    objects->push_back(identity.empty() ? std::string()
                                        : (program ? "program" : std::string(base)) + " " + identity);
    return 0;
}

#ifdef NORVEL_HAVE_FONTCONFIG
// Each file of the font configuration and each font folder, with its identity: a font added to or
// taken from a folder changes the folder's.
bool AddFontConfiguration(std::string& key) {
    bool any = false;
    const auto add = [&](const char* what, FcStrList* list) {
        if (list == nullptr) {
            return;
        }
        while (const FcChar8* path = FcStrListNext(list)) {
            const auto* name = reinterpret_cast<const char*>(path);
            // A path that cannot be read still gets its line, without an identity, so the key
            // changes once the file or folder appears.
            key += std::string(what) + " " + name + " " + FileIdentity(name) + "\n";
            any = true;
        }
        FcStrListDone(list);
    };
    add("config", FcConfigGetConfigFiles(nullptr));
    add("fonts", FcConfigGetFontDirs(nullptr));
    return any;
}
#endif

// Reads or writes (`io`) all of `size` bytes, going on after interruptions and partial transfers.
template <typename Io, typename Byte>
bool Exactly(Io io, int fd, Byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = io(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from a read means the file ended early, which counts as failure just as an error
        // does.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadExactly(int fd, void* data, std::size_t size) {
    return Exactly(::read, fd, static_cast<char*>(data), size);
}

bool WriteExactly(int fd, const void* data, std::size_t size) {
    return Exactly(::write, fd, static_cast<const char*>(data), size);
}

// Written and read as it lies in memory: 8 + 4 × 4 = 24 bytes without gaps, in the machine's own
// byte order.
struct Header {
    std::array<char, 8> magic{};
    std::uint32_t keySize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerLine = 0;
};

}  // namespace

std::vector<std::string> DrawingSettings() {
    std::vector<std::string> settings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // The entries without an equals sign match whole families: LANG also takes in LANGUAGE.
        for (std::string_view prefix : {"QT_", "FONTCONFIG_", "FC_", "LANG", "LC_ALL=", "LC_CTYPE="}) {
            if (text.rfind(prefix, 0) == 0) {
                settings.emplace_back(text);
                break;
            }
        }
    }
    // Sorted so that the same variables in another order give the same key.
    std::sort(settings.begin(), settings.end());
    return settings;
}

std::string DrawingEnvironment(const std::vector<std::string>& settings) {
#ifdef NORVEL_HAVE_FONTCONFIG
    std::vector<std::string> objects;
    dl_iterate_phdr(AddDrawingObject, &objects);
    if (objects.empty() ||
        std::any_of(objects.begin(), objects.end(), [](const std::string& o) { return o.empty(); })) {
        return {};
    }
    std::string key = "qt " + std::string(qVersion()) + "\n";
    for (const std::string& object : objects) {
        key += object + "\n";
    }
    for (const std::string& setting : settings) {
        key += "env " + setting + "\n";
    }
    // An empty picture is asked for the resolution, since the size of text given in points depends
    // on it.
    const QImage probe(1, 1, QImage::Format_RGB32);
    key += "dpi " + std::to_string(probe.logicalDpiX()) + " " + std::to_string(probe.logicalDpiY()) + "\n";
    if (!AddFontConfiguration(key)) {
        return {};
    }
    return key;
#else
    // Without fontconfig's list of what it read, a change of the fonts could not be seen.
    return {};
#endif
}

QImage ReadCachedPicture(const fs::path& file, std::string_view key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QImage picture;
    Header header;
    struct stat st {};
    std::string stored;
    // The sizes are checked before anything is allocated by them, and the file's length must fit
    // exactly: a 100 × 50 picture with a key of 300 bytes needs 24 + 300 + 400 × 50 = 20324 bytes.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadExactly(fd, &header, sizeof header) &&
        header.magic == kMagic && header.keySize == key.size() && key.size() <= kLargestKey &&
        header.width > 0 && header.height > 0 && header.width <= kLargestSide &&
        header.height <= kLargestSide && header.bytesPerLine == header.width * 4 &&
        static_cast<std::uint64_t>(st.st_size) ==
            sizeof header + key.size() + std::uint64_t{header.bytesPerLine} * header.height) {
        stored.resize(key.size());
        if (ReadExactly(fd, stored.data(), stored.size()) && stored == key) {
            picture =
                QImage(static_cast<int>(header.width), static_cast<int>(header.height), QImage::Format_RGB32);
            // The pixels are read in one go, which is right only if the new picture's rows are as
            // long as the stored ones.
            if (picture.isNull() ||
                static_cast<std::uint32_t>(picture.bytesPerLine()) != header.bytesPerLine ||
                !ReadExactly(fd, picture.bits(), static_cast<std::size_t>(picture.sizeInBytes()))) {
                // A read that broke off may have filled some of the rows, so the picture is
                // dropped whole.
                picture = QImage();
            }
        }
    }
    ::close(fd);
    return picture;
}

bool StoreCachedPicture(const fs::path& file, std::string_view key, const QImage& picture) {
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    if (pixels.isNull() || key.size() > kLargestKey || !MakePrivateFolders(file.parent_path())) {
        return false;
    }
    Header header;
    header.magic = kMagic;
    header.keySize = static_cast<std::uint32_t>(key.size());
    header.width = static_cast<std::uint32_t>(pixels.width());
    header.height = static_cast<std::uint32_t>(pixels.height());
    header.bytesPerLine = static_cast<std::uint32_t>(pixels.width()) * 4;
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old picture in one step. mkstemp puts the real name into this string.
    std::string temp = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    bool ok = WriteExactly(fd, &header, sizeof header) && WriteExactly(fd, key.data(), key.size());
    // Row by row, because the picture's rows in memory may be longer than width × 4, while the
    // file holds them without padding.
    for (int y = 0; ok && y < pixels.height(); ++y) {
        ok = WriteExactly(fd, pixels.constScanLine(y), header.bytesPerLine);
    }
    // Flushed before the rename: after a power cut the name holds the old picture or the new one.
    ok = ok && ::fdatasync(fd) == 0;
    // The close comes first in the condition so that it also happens after a failed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

fs::path CachedPictureFile(std::string_view name) {
    const fs::path folder = UserBaseFolder("XDG_CACHE_HOME", ".cache");
    // Without a base folder the empty path is passed on; appending to it would give a path
    // relative to the working directory.
    return folder.empty() ? folder : folder / "norvel" / name;
}

}  // namespace norvel
