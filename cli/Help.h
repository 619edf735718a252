// Texts made from the command table: the help of the program and of each command, the manual page
// (roff) and the bash completion script.
#pragma once

#include <span>
#include <string>

#include "cli/CommandTable.h"

namespace norvel::cli {

inline constexpr char kProgramName[] = "norvel-cli";

// "install --card DIR ... [--key ID] [--app-folder DIR]": required options first, in table order,
// optional ones in brackets, then the operands.
std::string Synopsis(const CommandRow& command);

// `norvel-cli --help`: usage, the list of commands, the exit statuses.
std::string ProgramHelp(std::span<const CommandRow> commands);

// `norvel-cli COMMAND --help`: usage, description, options.
std::string CommandHelp(const CommandRow& command);

// `norvel-cli --version`.
std::string VersionText(const std::string& version);

// The manual page norvel-cli(1), in roff.
std::string ManPage(std::span<const CommandRow> commands, const std::string& version);

// A bash completion script for norvel-cli: command words, each command's options, folders after
// DIR options and files after FILE options and operands.
std::string BashCompletion(std::span<const CommandRow> commands);

}  // namespace norvel::cli
