// Command-line parsing of norvel-cli: a command word, then "--name value" (or "--name=value") options,
// switches and operands, as the command's row of the command table allows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvel::cli {

struct CommandRow;

struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // without the leading "--"; a switch maps to ""
    bool help = false;                           // "--help" or "-h" was given
};

// Parses the words after the command word (argv[first] onwards) by the command's row. Fails with a
// one-line message on an option the command does not know, a value missing or given to a switch, a
// repeated option, a wrong number of operands or a missing required option. When "--help" is among
// the words, the checks that depend on the whole line (operands, required options) are skipped.
std::optional<Args> ParseArgs(const CommandRow& command, int first, int argc, char** argv,
                              std::string& error);

// Decimal integer option in [min, max]; `error` is set when present and malformed.
std::optional<std::int64_t> IntOption(const Args& args, const std::string& name, std::int64_t min,
                                      std::int64_t max, std::string& error);

// "YYYY-MM-DD HH:MM:SS" in local time, to seconds since 1970.
std::optional<std::int64_t> ParseLocalTime(const std::string& text);
std::string FormatLocalTime(std::int64_t seconds);

}  // namespace norvel::cli
