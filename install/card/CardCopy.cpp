// The standalone copies: each one flushed and renamed into place by itself.

#include "install/card/CardCopy.h"

#include <sys/stat.h>

#include "install/card/CardEntry.h"
#include "install/card/CardFilesystem.h"
#include "install/card/CopyContent.h"
#include "install/card/PreparedFile.h"

namespace norvel {

namespace {

namespace fs = std::filesystem;

// Writes the file as the standalone primitives do: a temporary copy flushed and renamed into place,
// the folder flushed after. A card without room for the copy keeps its old file.
bool WriteFileImpl(const CardRoot& card, const CopyContent& content, const fs::path& destination,
                   bool replace, const CopyProgress& progress) {
    PreparedFile prepared;
    const PrepareResult result =
        PrepareContent(card, content, destination, replace, true, progress, prepared);
    return result == PrepareResult::kDone && PlacePrepared(card, prepared, replace) &&
           SyncFolderOf(card, destination);
}

bool CopyFileImpl(const CardRoot& card, const fs::path& source, const fs::path& destination, bool replace,
                  const CopyProgress& progress) {
    struct stat st {};
    const Fd in = OpenSource(card, source, st);
    if (!in.ok()) {
        return false;
    }
    return WriteFileImpl(card, CopyContent(in.get(), static_cast<std::uint64_t>(st.st_size), st.st_mtim),
                         destination, replace, progress);
}

}  // namespace

bool CopyOver(const CardRoot& card, const fs::path& source, const fs::path& destination,
              const CopyProgress& progress) {
    return CopyFileImpl(card, source, destination, true, progress);
}

bool CopyNoReplace(const CardRoot& card, const fs::path& source, const fs::path& destination,
                   const CopyProgress& progress) {
    return CopyFileImpl(card, source, destination, false, progress);
}

bool WriteWholeFile(const CardRoot& card, const fs::path& path, std::string_view text) {
    return WriteFileImpl(card, CopyContent(text), path, true, {});
}

}  // namespace norvel
