/*
 * Turns a URL into an in-memory string by way of a temporary file that is removed once it has been
 * read.
 */
#include "online/DescriptionFile.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/TempFile.h"

namespace norvel {

std::optional<std::string> ReadDescriptionFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    while (content.size() < kMaxDescriptionFile) {
        // The last read asks only for the room left under the cap, so content can reach the cap
        // but not pass it.
        in.read(buffer,
                static_cast<std::streamsize>(std::min(sizeof buffer, kMaxDescriptionFile - content.size())));
        if (in.gcount() <= 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return content;
}

std::optional<std::string> FetchDescriptionFile(const std::string& url, std::string_view name) {
    const auto temp = MakeTempFileName(name);
    if (temp.empty()) {
        return std::nullopt;
    }
    // The result is not looked at: a failed download leaves the file empty, and the read below
    // then gives an empty string.
    DownloadFile(url, temp, kDescriptionFileLimits);
    auto content = ReadDescriptionFile(temp);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return content;
}

}  // namespace norvel
