// Fuzzes the reader of version resources in executables from a user's memory card.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "formats/VersionInfo.h"
#include "fuzz/FuzzUtf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const norvel::VersionStrings result =
        norvel::ParseVersionStrings(std::span<const std::uint8_t>(data, size));
    // Without a translation there is nothing to report; what is reported is UTF-8 from within the
    // 64 KiB version block, which holds at most 32K UTF-16 units of 3 UTF-8 bytes each.
    if (!result.ok && (!result.productName.empty() || !result.fileVersion.empty())) {
        std::abort();
    }
    for (const std::string* s : {&result.productName, &result.fileVersion}) {
        if (!norvel::fuzz::IsUtf8(*s) || s->size() > 3 * 0x8000) {
            std::abort();
        }
    }
    return 0;
}
