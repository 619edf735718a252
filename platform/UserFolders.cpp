/*
 * Picks an absolute base folder from the environment and creates missing folders one level at a
 * time, from the top down.
 */
#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace norvel {

namespace fs = std::filesystem;

fs::path UserBaseFolder(const char* variable, const fs::path& belowHome) {
    if (const char* base = std::getenv(variable); base != nullptr && base[0] == '/') {
        return base;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return fs::path(home) / belowHome;
    }
    return {};
}

bool MakePrivateFolders(const fs::path& path) {
    if (path.empty()) {
        return false;
    }
    fs::path made;
    // For "/a/b" this tries "/", "/a" and "/a/b" in turn; folders already there answer EEXIST and
    // keep their mode.
    for (const fs::path& part : path) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

}  // namespace norvel
