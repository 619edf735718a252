// The three fields of the install-code restore dialog: the same check for the window's dialog and
// norvel-cli, with the texts the dialog shows for refused input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvel {

inline constexpr std::string_view kPositiveIntegerMessage = "Please enter a positive integer.";
inline constexpr std::uint32_t kRestoreFieldMax = 65535;

// "Please enter an integer between <low> and <high>."
std::string IntegerRangeMessage(std::uint32_t low, std::uint32_t high);

// One field: its number, or the message that refuses it.
struct RestoreField {
    std::optional<std::uint32_t> value;
    std::string message;  // empty when value is set
};

// Reads one field as an unsigned decimal number: blanks around it are allowed, nothing else but
// digits. Empty text or other characters give kPositiveIntegerMessage; a number above 65535 gives
// IntegerRangeMessage(0, 65535).
RestoreField ParseRestoreField(std::string_view text);

// The three fields checked in order, stopping at the first refused one, as the dialog's OK does.
struct RestoreCodeInput {
    std::array<std::uint32_t, 3> values{};  // first, second, third when all were accepted
    int refusedField = -1;                  // 0, 1 or 2: the field that gets the focus; -1 when all fine
    std::string message;                    // the refusal text
};
RestoreCodeInput ValidateRestoreCode(std::string_view first, std::string_view second, std::string_view third);

}  // namespace norvel
