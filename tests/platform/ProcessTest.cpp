// Starting a fetched program: no arguments, this process's environment and folder, not waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Process.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(StartProgram, StartsWithoutArgumentsAndDoesNotWait) {
    TempDir dir;
    const fs::path program = dir / "norvel-update";
    const fs::path report = dir / "report";
    // Reports its argument count and an environment variable, after this call has returned.
    WriteFile(program,
              "#!/bin/sh\nsleep 0.3\necho \"$# $NORVEL_START_TEST\" > \"$NORVEL_REPORT.part\"\n"
              "mv \"$NORVEL_REPORT.part\" \"$NORVEL_REPORT\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const test::ScopedEnv marker("NORVEL_START_TEST", "inherited");
    const test::ScopedEnv where("NORVEL_REPORT", report.string());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartProgram(program));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    for (int i = 0; i < 100 && !fs::exists(report); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadFile(report), "0 inherited\n");
}

TEST(StartProgram, MissingOrNotExecutableFails) {
    TempDir dir;
    WriteFile(dir / "plain", "#!/bin/sh\n");
    EXPECT_FALSE(StartProgram(dir / "missing"));
    EXPECT_FALSE(StartProgram(dir / "plain"));
    EXPECT_FALSE(StartProgram(""));
}

}  // namespace
}  // namespace norvel
