/*
 * Turns the text of the three restore fields into numbers, or into a refusal with the field's
 * index. ValidateRestoreCode runs ParseRestoreField on each text in turn and leaves at the first
 * one without a value, so at most one message comes back.
 */
#include "app/RestoreCode.h"

namespace norvel {

std::string IntegerRangeMessage(std::uint32_t low, std::uint32_t high) {
    return "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".";
}

RestoreField ParseRestoreField(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    RestoreField field;
    if (text.empty()) {
        field.message = kPositiveIntegerMessage;
        return field;
    }
    // The running value is held at 2^32, so the next step of times ten plus a digit always fits in
    // 64 bits, however many digits follow. "70000" ends as 70000 and gets the range message;
    // "00042" gives 42.
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            field.message = kPositiveIntegerMessage;
            return field;
        }
        // Past the range the exact value no longer matters; stop it from wrapping around.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1ULL << 32);
    }
    if (value > kRestoreFieldMax) {
        field.message = IntegerRangeMessage(0, kRestoreFieldMax);
        return field;
    }
    field.value = static_cast<std::uint32_t>(value);
    return field;
}

RestoreCodeInput ValidateRestoreCode(std::string_view first, std::string_view second,
                                     std::string_view third) {
    RestoreCodeInput input;
    const std::string_view fields[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        const RestoreField field = ParseRestoreField(fields[i]);
        if (!field.value) {
            // Values accepted before this field stay in the array, so callers must look at
            // refusedField first.
            input.refusedField = i;
            input.message = field.message;
            return input;
        }
        input.values[static_cast<std::size_t>(i)] = *field.value;
    }
    return input;
}

}  // namespace norvel
