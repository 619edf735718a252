// Whole-file replacement: the entry at the path gets the new bytes, and nothing a link leads to is
// written or lends its owner or mode.
#include "platform/FileReplace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

mode_t Mode(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(ReplaceFileContents, ALinkIsReplacedNotWrittenThrough) {
    test::TempDir dir;
    test::WriteFile(dir / "target", "the link's target");
    ::chmod((dir / "target").c_str(), 04700);
    fs::create_symlink(dir / "target", dir / "link");

    ASSERT_TRUE(ReplaceFileContents(dir / "link", "new"));

    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(test::ReadFile(dir / "link"), "new");
    EXPECT_EQ(Mode(dir / "link") & 07000, 0u);
    EXPECT_NE(Mode(dir / "link"), 04700u);
    EXPECT_EQ(test::ReadFile(dir / "target"), "the link's target");
}

TEST(ReplaceFileContents, AFileKeepsItsPermissionsButNoSpecialBits) {
    test::TempDir dir;
    for (const mode_t mode : {mode_t{0640}, mode_t{04755}, mode_t{02750}, mode_t{01604}}) {
        SCOPED_TRACE(std::to_string(mode));
        test::WriteFile(dir / "file", "old");
        ::chmod((dir / "file").c_str(), mode);

        ASSERT_TRUE(ReplaceFileContents(dir / "file", "new"));

        EXPECT_EQ(test::ReadFile(dir / "file"), "new");
        EXPECT_EQ(Mode(dir / "file"), mode & 0777);
        fs::remove(dir / "file");
    }
}

}  // namespace
}  // namespace norvel
