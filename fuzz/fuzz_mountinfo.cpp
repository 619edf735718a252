// Feeds arbitrary text to the mount-table parser and the filter of shown volumes. Besides not
// crashing: every shown entry is a parsed one, shown at most once per mount point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "platform/Volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = norvel::ParseMountInfo(text);
    const auto shown = norvel::ShownMounts(parsed);
    if (shown.size() > parsed.size()) {
        std::abort();
    }
    std::set<std::string> mountPoints;
    for (const norvel::MountEntry& e : shown) {
        if (!mountPoints.insert(e.mountPoint).second) {
            std::abort();
        }
        (void)norvel::VolumeDisplayName(e.source, e.major);
        (void)norvel::DriveTypeOf(e, false);
    }
    return 0;
}
