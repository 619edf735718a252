// Feeds arbitrary bytes to the notice board as NoticeInfo.cfg (code page 949). Besides not crashing,
// every picture the board would fetch must land directly in the picture store, and every text must be
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/NoticeBoard.h"

namespace {

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t length = c < 0x80         ? 1
                                   : (c >> 5) == 6  ? 2
                                   : (c >> 4) == 14 ? 3
                                   : (c >> 3) == 30 ? 4
                                                    : 0;
        if (length == 0 || i + length > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const norvel::NoticeFile file =
        norvel::ParseNoticeInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& label : file.board.labels) {
        if (!ValidUtf8(label.text) || !ValidUtf8(label.url)) {
            std::abort();
        }
    }
    // A store that does not exist: the removals touch nothing, the fetches only report their path.
    const std::filesystem::path store = "/nonexistent-norvel-app/Data/notice";
    norvel::ApplyNoticePictures(
        store, file.pictures, [&](const std::filesystem::path& path, const std::string&) {
            if (path.parent_path() != store || path.filename() == ".." || path.filename() == ".") {
                std::abort();
            }
        });
    return 0;
}
