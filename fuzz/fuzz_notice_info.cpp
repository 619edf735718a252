// Feeds arbitrary bytes to the notice board as NoticeInfo.cfg (code page 949). Besides not crashing,
// every picture the board would fetch must land directly in the picture store, and every text must be
// valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzUtf8.h"
#include "online/NoticeBoard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const norvel::NoticeFile file =
        norvel::ParseNoticeInfo(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& label : file.board.labels) {
        if (!norvel::fuzz::IsUtf8(label.text) || !norvel::fuzz::IsUtf8(label.url)) {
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
