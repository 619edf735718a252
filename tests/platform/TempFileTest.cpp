// Temporary file names: the platform's pattern, created exclusively in the temporary folder.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/TempFile.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own and points TMPDIR at it, so MakeTempFileName and TempFolder
// work there instead of in the real temporary folder. The member order matters: folder_ is read
// from dir_, and tmpdir_ from folder_.
class TempFileTest : public ::testing::Test {
  protected:
    test::TempDir dir_{"norvel-tempfile"};
    fs::path folder_ = dir_.path();
    test::ScopedEnv tmpdir_{"TMPDIR", folder_.string()};
};

TEST_F(TempFileTest, NamesFollowThePrefixAndAreNewEmptyPrivateFiles) {
    struct Case {
        const char* prefix;
        const char* pattern;
    };
    // At most three characters of the prefix are kept: "UpdateInfo.cfg" gives "Upd", then one to
    // four upper-case hex digits and ".TMP", while "ab" is used whole. The Korean case counts
    // characters, not bytes, since its three take nine bytes in UTF-8.
    const Case cases[] = {
        {"UpdateInfo.cfg", "Upd[0-9A-F]{1,4}\\.TMP"},
        {"NoticeInfo.cfg", "Not[0-9A-F]{1,4}\\.TMP"},
        {"CP210xVCP.dll", "CP2[0-9A-F]{1,4}\\.TMP"},
        {"ftdi_ser.dll", "ftd[0-9A-F]{1,4}\\.TMP"},
        {"ab", "ab[0-9A-F]{1,4}\\.TMP"},
        {"설치파일", "설치파[0-9A-F]{1,4}\\.TMP"},
    };
    for (const Case& c : cases) {
        const fs::path made = MakeTempFileName(c.prefix);
        ASSERT_FALSE(made.empty()) << c.prefix;
        EXPECT_EQ(made.parent_path(), folder_);
        EXPECT_TRUE(std::regex_match(made.filename().string(), std::regex(c.pattern))) << made;
        EXPECT_TRUE(fs::is_regular_file(made));
        EXPECT_EQ(fs::file_size(made), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0);
        // The mask drops the file type bits; 0600 lets only the owner read and write.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(TempFileTest, SuccessiveCallsGiveDifferentFiles) {
    std::set<fs::path> made;
    for (int i = 0; i < 200; ++i) {
        const fs::path p = MakeTempFileName("NorvelInstall.exe");
        ASSERT_FALSE(p.empty());
        // The files stay in place, so each call must find a name not yet taken; insert reports
        // false on a repeat.
        EXPECT_TRUE(made.insert(p).second) << p << " given twice";
    }
    for (const fs::path& p : made) {
        EXPECT_TRUE(fs::exists(p));
    }
}

TEST_F(TempFileTest, FailsWithTheEmptyPathWhereNoFileCanBeMade) {
    // The first three characters are "../", which would put the file in the parent folder.
    EXPECT_TRUE(MakeTempFileName("../escape").empty()) << "a prefix may not leave the folder";
    ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
    EXPECT_TRUE(MakeTempFileName("UpdateInfo.cfg").empty());
}

TEST_F(TempFileTest, TheTemporaryFolderComesFromTheEnvironment) {
    EXPECT_EQ(TempFolder(), folder_);
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempFolder(), fs::path("/tmp"));
    ::unsetenv("TMPDIR");
    // Unset and empty must give the same folder.
    EXPECT_EQ(TempFolder(), fs::path("/tmp"));
}

}  // namespace
}  // namespace norvel
