// Decimal numbers in text from files a user or the vendor wrote (INI values, version descriptions),
// read as the C library's atoi reads them but without its undefined overflow.
#pragma once

#include <cstddef>
#include <string_view>

namespace norvel {

struct LeadingDecimal {
    int value = 0;          // 0 when no digit follows
    bool anyDigit = false;  // at least one digit was read
    std::size_t end = 0;    // where reading stopped: after the digits, or after the blanks and sign
};

// The decimal integer at the start of `text`: blanks (space, tab to carriage return), one sign,
// then the digits up to the first other character; a number beyond int is held at INT_MAX or
// INT_MIN.
LeadingDecimal ReadLeadingDecimal(std::string_view text);

}  // namespace norvel
