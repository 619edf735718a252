// norvel-cli check-updates and notice against a real server on 127.0.0.1, configured through the
// program folder's NorvelSetup.ini as the window is.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "HttpTestServer.h"
#include "RunCli.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;
using test::RunCli;
using test::TempDir;
using test::WriteFile;

// Runs check-updates and notice with an app folder whose settings point at the local server. SetUp
// runs after the members are constructed, so the server's address is known when the settings are
// written. Each test that expects an answer serves its files before the command starts.
class OnlineCommands : public testing::Test {
  protected:
    void SetUp() override {
        WriteFile(app / "NorvelSetup.ini", "[Settings]\nDownloadBase=" + server.Url("/pub/") + "\n");
        // A picture from an earlier run. It must disappear from the answer when the server
        // delivers new pictures and stay when the server cannot be reached.
        WriteFile(app / "Data/notice/5.jpg", "last run");
    }
    // An empty user configuration folder, so that nothing of the user's own settings applies.
    test::CliResult Run(const std::string& command) {
        return RunCli({command, "--app-folder", app.path().string()},
                      {"XDG_CONFIG_HOME=" + config.path().string()});
    }

    HttpTestServer server;
    TempDir app;
    TempDir config;
};

TEST_F(OnlineCommands, CheckUpdatesReportsTheCheck) {
    // The entry lists a.wav with the number 3, and the local file "abc" is 3 bytes long, so
    // nothing is out of date.
    server.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + server.Url("/base/") + " [SoundFile] a.wav 3");
    WriteFile(app / "Data/a.wav", "abc");
    auto result = Run("check-updates");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out),
              (nlohmann::json{{"updateAvailable", false}, {"updateBaseUrl", server.Url("/base/")}}));

    // Four bytes against the listed 3 are enough to make an update available; the served file
    // stays the same.
    WriteFile(app / "Data/a.wav", "abcd");
    result = Run("check-updates");
    EXPECT_TRUE(nlohmann::json::parse(result.out)["updateAvailable"].get<bool>());
}

TEST_F(OnlineCommands, NoticeReportsWhatTheWindowShows) {
    server.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + server.Url("/base/"));
    // This [MainURL] differs from the one in UpdateInfo.cfg, so the noticeBaseUrl check below
    // shows that the notice's own address wins.
    server.Serve("/pub/NoticeInfo.cfg", "[MainURL] " + server.Url("/pics/") +
                                            "\r\n[Notice]\r\n1.jpg http://one/\r\n3.jpg http://three/\r\n"
                                            "[NoticeText]\r\n3 \xB0\xF8\xC1\xF6\r\n4 http://text/\r\n");
    server.Serve("/pics/1.jpg", "one");
    server.Serve("/pics/3.jpg", "three");
    const auto result = Run("notice");
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto doc = nlohmann::json::parse(result.out);
    EXPECT_EQ(doc["noticeBaseUrl"], server.Url("/pics/"));
    // Nine places, with n.jpg at index n - 1: 1.jpg fills index 0, 3.jpg fills index 2, and the
    // others stay empty.
    EXPECT_EQ(doc["tileLinks"], (nlohmann::json{"http://one/", "", "http://three/", "", "", "", "", "", ""}));
    EXPECT_EQ(doc["labels"][1],
              (nlohmann::json{{"text", " 공지\n"}, {"url", " http://text/\n"}, {"visible", true}}));
    EXPECT_EQ(doc["labels"][0]["visible"], false);
    EXPECT_EQ(doc["lineShown"], true);
    EXPECT_EQ(doc["pictures"], (nlohmann::json{"1.jpg", "3.jpg"}));
}

TEST_F(OnlineCommands, UnreachableServerIsNoError) {
    // Replaces the settings from SetUp with an address where nothing listens.
    WriteFile(app / "NorvelSetup.ini",
              "[Settings]\nDownloadBase=http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/\n");
    auto result = Run("check-updates");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(nlohmann::json::parse(result.out)["updateAvailable"], false);
    result = Run("notice");
    EXPECT_EQ(result.exitStatus, 0);
    const auto doc = nlohmann::json::parse(result.out);
    EXPECT_EQ(doc["pictures"], (nlohmann::json{"5.jpg"}));
    EXPECT_EQ(doc["lineShown"], false);
}

}  // namespace
}  // namespace norvel
