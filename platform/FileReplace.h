// Replacing a file's whole contents on a memory card the user may pull at any moment.
#pragma once

#include <filesystem>
#include <string_view>

namespace norvel {

// Writes `content` to a new file beside `target`, flushes it and renames it over `target`, so the
// card holds either the old file or the new one, never a part. A replaced regular file keeps its
// owner and permission bits (not setuid, setgid or sticky) where the filesystem can hold them; a link
// is itself replaced, never written through, and lends nothing of its target. The caller decides beforehand
// whether `target` may be replaced at all (read-only files, folders).
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view content);

}  // namespace norvel
