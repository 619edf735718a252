/*
 * Reads a leading integer in one forward pass, saturating at the bounds of int instead of
 * overflowing.
 */
#include "platform/Decimal.h"

#include <algorithm>
#include <climits>

namespace norvel {

LeadingDecimal ReadLeadingDecimal(std::string_view text) {
    LeadingDecimal read;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // One past INT_MAX, so that INT_MIN itself is read whole.
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        read.anyDigit = true;
        // Capping after each digit keeps the product within long long, however many digits follow.
        // 2147483648 stays whole here and becomes INT_MAX below, or INT_MIN after a minus.
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    read.value = static_cast<int>(std::clamp<long long>(negative ? -value : value, INT_MIN, INT_MAX));
    read.end = i;
    return read;
}

}  // namespace norvel
