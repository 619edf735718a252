#include <iostream>

#include "cli/Commands.h"

namespace norvel::cli {

int RunInstallCommand(const Args&) {
    std::cerr << "norvel-cli: install is not available yet\n";
    return 2;
}

int RunVersionCommand(const Args&) {
    std::cerr << "norvel-cli: version is not available yet\n";
    return 2;
}

}  // namespace norvel::cli
