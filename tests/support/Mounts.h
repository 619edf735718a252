// Mounting, for the tests that need a filesystem of their own: a card of a given size, a full card, a
// change of the mount table. Mounting needs root, which CI has; elsewhere these tests skip and say
// why.
#pragma once

#include <filesystem>
#include <string>

namespace norvel::test {

// Mounts a tmpfs with `options` (for example "size=64k") on `folder`. Returns the empty string when
// mounted, else why not, for the skip message.
std::string MountTmpfs(const std::filesystem::path& folder, const std::string& options);

// Why a test that needs root cannot run here, or the empty string when this process is root.
std::string NeedsRoot();

}  // namespace norvel::test
