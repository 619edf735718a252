// A whole file read under a cap: what counts as a file that may be read, and the cap's edge.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/SmallFile.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

TEST(SmallFile, AFileUpToItsCapAndNothingElse) {
    test::TempDir dir("norvel-small-file");
    const std::string bytes(70000, 'x');  // more than one read's buffer
    test::WriteFile(dir / "file", bytes);
    test::WriteFile(dir / "empty", "");
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(ReadSmallFile(dir / "file", bytes.size()), bytes);
    EXPECT_EQ(ReadSmallFile(dir / "file", bytes.size() - 1), std::nullopt);
    EXPECT_EQ(ReadSmallFile(dir / "link", bytes.size()), bytes);
    EXPECT_EQ(ReadSmallFile(dir / "empty", 0), std::string());
    EXPECT_EQ(ReadSmallFile(dir / "missing", 100), std::nullopt);
    EXPECT_EQ(ReadSmallFile(dir.path(), 100), std::nullopt);
    // Nobody writes into it: a reader that waited for a writer would hang here.
    EXPECT_EQ(ReadSmallFile(dir / "fifo", 100), std::nullopt);
}

}  // namespace
}  // namespace norvel
