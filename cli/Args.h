// Command-line parsing of norvel-cli: "--name value" options after a command word.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel::cli {

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // without the leading "--"
};

// Fails with a message on an option without value or a repeated option. Flags (--verbose) take no
// value and are stored with an empty one. "--" ends the options.
std::optional<Args> ParseArgs(int argc, char** argv, std::string& error);

// Decimal integer option in [min, max]; `error` is set when present and malformed.
std::optional<std::int64_t> IntOption(const Args& args, const std::string& name, std::int64_t min,
                                      std::int64_t max, std::string& error);

// "YYYY-MM-DD HH:MM:SS" in local time, to seconds since 1970.
std::optional<std::int64_t> ParseLocalTime(const std::string& text);
std::string FormatLocalTime(std::int64_t seconds);

}  // namespace norvel::cli
