#include "platform/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace norvel {

namespace {

// The first three characters, counting a UTF-8 sequence as one character.
std::string FirstThreeCharacters(std::string_view text) {
    std::size_t end = 0;
    for (int chars = 0; chars < 3 && end < text.size(); ++chars) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    return std::string(text.substr(0, end));
}

}  // namespace

std::filesystem::path TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0') {
        return dir;
    }
    return "/tmp";
}

std::filesystem::path MakeTempFileName(std::string_view prefix) {
    if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
        return {};
    }
    const std::filesystem::path folder = TempFolder();
    const std::string stem = FirstThreeCharacters(prefix);

    // Start at a random number and walk the 65535 possible names, as the unique-number search of
    // the original platform does; an existing name is skipped, any other failure ends the search.
    std::random_device seed;
    const unsigned start = std::uniform_int_distribution<unsigned>(1, 0xFFFF)(seed);
    for (unsigned i = 0; i < 0xFFFF; ++i) {
        const unsigned number = (start - 1 + i) % 0xFFFF + 1;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", number);
        std::filesystem::path candidate = folder / (stem + hex + ".TMP");
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

}  // namespace norvel
