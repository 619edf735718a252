// Numbers at the start of text as atoi reads them, without its overflow: the INI reader, the read-back
// of a card's installation record and the update check's version numbers rely on the same reading.
#include <gtest/gtest.h>

#include <climits>

#include "platform/Decimal.h"

namespace norvel {
namespace {

TEST(LeadingDecimal, ReadsAsAtoiAndHoldsAtTheIntRange) {
    const struct {
        const char* text;
        int value;
        bool anyDigit;
        std::size_t end;
    } cases[] = {
        {"42", 42, true, 2},
        {" \t\n\v\f\r-7 ", -7, true, 8},
        {"+3.1", 3, true, 2},
        {"12abc", 12, true, 2},
        {"007", 7, true, 3},
        {"", 0, false, 0},
        {"abc", 0, false, 0},
        {"  -", 0, false, 3},
        {"+-1", 0, false, 1},
        {"- 1", 0, false, 1},
        {"2147483647", INT_MAX, true, 10},
        {"2147483648", INT_MAX, true, 10},
        {"-2147483648", INT_MIN, true, 11},
        {"-2147483649", INT_MIN, true, 11},
        {"99999999999999999999999999", INT_MAX, true, 26},
        {"-99999999999999999999999999", INT_MIN, true, 27},
    };
    for (const auto& c : cases) {
        const LeadingDecimal read = ReadLeadingDecimal(c.text);
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.anyDigit, c.anyDigit) << c.text;
        EXPECT_EQ(read.end, c.end) << c.text;
    }
}

}  // namespace
}  // namespace norvel
