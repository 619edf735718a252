// The description files: read up to their cap, and their temporary copies gone once read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HttpTestServer.h"
#include "online/DescriptionFile.h"
#include "online/NoticeBoard.h"
#include "online/UpdateCheck.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

TEST(ReadDescriptionFile, ReadsUpToTheCap) {
    TempDir dir;
    std::string content(kMaxDescriptionFile, 'x');
    // A tail that is no multiple of the read buffer.
    content.replace(kMaxDescriptionFile - 5, 5, "[end]");
    WriteFile(dir / "at-cap", content);
    WriteFile(dir / "past-cap", content + "more beyond the cap");
    WriteFile(dir / "small", "[MainURL] u/");
    EXPECT_EQ(ReadDescriptionFile(dir / "at-cap"), content);
    EXPECT_EQ(ReadDescriptionFile(dir / "past-cap"), content);
    EXPECT_EQ(ReadDescriptionFile(dir / "small"), "[MainURL] u/");
    EXPECT_EQ(ReadDescriptionFile(dir / "missing"), std::nullopt);
}

TEST(FetchDescriptionFile, LeavesNoTemporaryFileBehind) {
    HttpTestServer server;
    server.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + server.Url("/pics/"));
    server.Serve("/pub/NoticeInfo.cfg", "[NoticeText]\n1 text\n");
    TempDir temp;
    TempDir app;
    const ScopedEnv tmpdir("TMPDIR", temp.path().string());
    std::string updateBaseUrl;
    EXPECT_FALSE(CheckForUpdates(app.path(), server.Url("/pub/"), updateBaseUrl));
    EXPECT_EQ(updateBaseUrl, server.Url("/pics/"));
    EXPECT_TRUE(LoadNoticeBoard(app.path(), server.Url("/pub/"), updateBaseUrl).labels[0].visible);
    // Files the server does not have leave nothing either.
    CheckForUpdates(app.path(), server.Url("/none/"), updateBaseUrl);
    LoadNoticeBoard(app.path(), server.Url("/none/"), updateBaseUrl);
    EXPECT_TRUE(fs::is_empty(temp.path())) << fs::directory_iterator(temp.path())->path();
}

}  // namespace
}  // namespace norvel
