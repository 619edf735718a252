// Feeds arbitrary bytes to the update check as UpdateInfo.cfg. The program folder answers from a
// hash of each path, so that entries pass and fail in every combination and the walk reaches deep
// into the file; every path asked about must lie below the program folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "online/UpdateCheck.h"

namespace {

const std::filesystem::path kApp = "/nonexistent-norvel-app";

std::size_t Hash(const std::filesystem::path& path) {
    const std::string& s = path.native();
    if (s.rfind(kApp.native() + "/", 0) != 0) {
        std::abort();  // a name of the file escaped the program folder
    }
    return std::hash<std::string>{}(s);
}

struct HashedItems : norvel::LocalItems {
    bool Exists(const std::filesystem::path& path) const override { return Hash(path) % 4 != 0; }
    norvel::VersionStrings Version(const std::filesystem::path& path) const override {
        const std::size_t h = Hash(path);
        return {h % 5 != 0, "", h % 3 == 0 ? "" : std::to_string(h % 7) + ".0.0." + std::to_string(h % 11)};
    }
    std::string IniValue(const std::filesystem::path& file, std::string_view,
                         std::string_view) const override {
        const std::size_t h = Hash(file);
        return h % 3 == 0 ? "" : std::to_string(h % 4) + ",1,0,0";
    }
    std::uint32_t Size(const std::filesystem::path& path) const override {
        return static_cast<std::uint32_t>(Hash(path) % 2000);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const auto result = norvel::EvaluateUpdateInfo(content, kApp, HashedItems());
    if (result.fetchUpdater && !result.updateAvailable) {
        std::abort();
    }
    norvel::CompareVersions(content, content.substr(size / 2));
    return 0;
}
