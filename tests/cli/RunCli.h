// Runs the built norvel-cli as a child process and captures what it prints.
#pragma once

#include <string>
#include <vector>

namespace norvel::test {

struct CliResult {
    int exitStatus = -1;  // -1 when the program did not end normally
    std::string out;
    std::string err;
};

// Path of the norvel-cli executable under test.
std::string CliPath();

// Runs norvel-cli with `args` (the command word first). Entries "NAME=value" of `environment`
// replace or add variables of this process's environment for the child.
CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

}  // namespace norvel::test
