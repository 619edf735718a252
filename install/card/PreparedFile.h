// Files written under a temporary name beside their destination and renamed into place later: how
// an installation writes everything before it replaces anything.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/card/CardRoot.h"
#include "install/card/CopyContent.h"
#include "install/card/FolderHandle.h"

namespace norvel {

// A file written under a hidden temporary name beside its destination (".NAME.XXXXXX.norvel-tmp"),
// not yet in place. An installation writes all its files so, makes their data durable in one step,
// and only then renames them into place.
struct PreparedFile {
    std::filesystem::path destination;
    std::string temp;  // name in `folder`
    // The folder the copy was written in. The copy is taken from it and removed through it, not by
    // its path: a folder renamed or replaced by a link meanwhile must not keep a copy nobody finds.
    FolderHandle folder;
};
enum class PrepareResult { kDone, kNoRoom, kFailed };

// How many characters the temporary name adds to the destination's name.
std::size_t PreparedNameExtra();

// Writes the temporary copy of a regular file, or of `text`, after checking that the destination
// may take it (free, or with `replace` a writable regular file). `flush`: fsync the copy before it
// is closed, for filesystems that do not pass a syncfs on.
struct PrepareOptions {
    bool replace = true;
    bool flush = false;
    bool keepOwnership = false;  // see CopyContent::KeepOwnership
};
PrepareResult PrepareCopy(const CardRoot& card, const std::filesystem::path& source,
                          const std::filesystem::path& destination, const PrepareOptions& options,
                          const CopyProgress& progress, PreparedFile& prepared);
PrepareResult PrepareText(const CardRoot& card, std::string_view text,
                          const std::filesystem::path& destination, const PrepareOptions& options,
                          PreparedFile& prepared);
// Renames the copy into place, checking the destination again; a copy that cannot be placed is
// removed.
bool PlacePrepared(const CardRoot& card, const PreparedFile& prepared, bool replace);
void DiscardPrepared(const CardRoot& card, const PreparedFile& prepared);

// Removes from a card folder the hidden temporary files that an interrupted copy leaves behind
// (".NAME.XXXXXX.norvel-tmp", regular files only); returns how many went.
int RemoveCopyLeftovers(const CardRoot& card, const std::filesystem::path& folder);

// Writes the temporary copy of `content` beside `destination`, after checking, when `replace` is
// given, that the destination may take it.
PrepareResult PrepareContent(const CardRoot& card, const CopyContent& content,
                             const std::filesystem::path& destination, std::optional<bool> replace,
                             bool flush, const CopyProgress& progress, PreparedFile& prepared);

}  // namespace norvel
