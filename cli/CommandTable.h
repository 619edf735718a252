// The commands of norvel-cli as data. The parser, `--help`, `COMMAND --help`, the manual page and the
// bash completion are all made from one table of these rows, so that none of them can fall out of step
// with what the program accepts. Adding a command is adding a row.
#pragma once

#include <span>

#include "cli/Args.h"

namespace norvel::cli {

struct OptionRow {
    const char* name;       // without the leading "--"
    const char* value;      // placeholder of its value ("ID", "DIR", "FILE"); nullptr for a switch
    const char* help;       // one line
    bool required = false;  // the command refuses to run without it
};

struct CommandRow {
    const char* name;
    const char* summary;      // one line, for the list of commands
    const char* description;  // a paragraph for `COMMAND --help` and the manual page
    std::span<const OptionRow> options;
    const char* operands = "";  // placeholders of the words after the options, e.g. "FILE"
    int minOperands = 0;
    int maxOperands = 0;
    int (*run)(const Args& args) = nullptr;
};

// Every command of norvel-cli, in the order the help lists them.
std::span<const CommandRow> Commands();

// The command of that name, or nullptr.
const CommandRow* FindCommand(std::span<const CommandRow> commands, std::string_view name);

}  // namespace norvel::cli
