/*
 * Starts the program at the path NORVEL_CLI gives and returns its exit code and both outputs as a
 * CliResult.
 */
#include "RunCli.h"

#include "tests/support/TestSupport.h"

namespace norvel::test {

std::string CliPath() {
    return NORVEL_CLI;
}

CliResult RunCli(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    const ProcessResult r = RunProcess(CliPath(), args, environment);
    return CliResult{r.exitCode, r.out, r.err};
}

}  // namespace norvel::test
