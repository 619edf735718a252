/*
 * Runs the minisign program to make a key pair and to sign files with it. The constructor writes
 * both key files and reads the public key back; Sign() then uses the stored path of the secret
 * key, so the folder must outlive the object's use. A failed run is recorded as a test failure and
 * does not throw.
 */
#include "MinisignTool.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/TestSupport.h"

namespace norvel::test {

MinisignKey::MinisignKey(const std::filesystem::path& folder) : secret_(folder / "key.sec") {
    std::filesystem::create_directories(folder);
    const auto pub = folder / "key.pub";
    // -W makes a key without a password, so no run stops at a prompt; -f replaces a key pair
    // already in the folder.
    const auto result =
        RunProcess(FindProgram("minisign"), {"-G", "-f", "-W", "-p", pub.string(), "-s", secret_.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(ReadFile(pub));
    std::string line;
    std::getline(lines, line);  // untrusted comment
    std::getline(lines, publicKey_);
}

void MinisignKey::Sign(const std::filesystem::path& file, bool legacy, const std::filesystem::path& signature,
                       const std::string& trustedComment) const {
    std::vector<std::string> args{"-S", "-s", secret_.string(), "-m", file.string()};
    if (legacy) {
        args.push_back("-l");
    }
    if (!trustedComment.empty()) {
        args.insert(args.end(), {"-t", trustedComment});
    }
    if (!signature.empty()) {
        args.insert(args.end(), {"-x", signature.string()});
    }
    const auto result = RunProcess(FindProgram("minisign"), args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace norvel::test
