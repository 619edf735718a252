#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "install/FolderHandle.h"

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

}  // namespace norvel
