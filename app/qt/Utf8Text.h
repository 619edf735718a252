// The core's texts (UTF-8, not necessarily NUL-terminated) as Qt strings.
#pragma once

#include <QString>

#include <string_view>

namespace norvel {

inline QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace norvel
