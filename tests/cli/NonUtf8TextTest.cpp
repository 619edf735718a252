// norvel-cli with text that is not UTF-8: a program folder or a card whose name is Latin-1, settings
// and description files with code page 949 bytes. Every command still ends normally and prints valid
// JSON (or its message), each invalid byte of a path standing as U+FFFD.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HttpTestServer.h"
#include "RunCli.h"
#include "tests/support/TestSupport.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::TempDir;
using test::WriteFile;

// "café" with a Latin-1 é, and how a JSON string carries it: U+FFFD for the byte.
const std::string kLatin1Name = "caf\xE9";
const std::string kShownName = "caf\xEF\xBF\xBD";
// "공지" in code page 949.
const std::string kCp949Word = "\xB0\xF8\xC1\xF6";

class NonUtf8Text : public testing::Test {
  protected:
    void SetUp() override {
        // The sample program folder under a Latin-1 name, and a second Latin-1 program folder that
        // holds settings pointing at the server (and a product site with a Latin-1 byte).
        fs::create_directory_symlink(test::SmallSampleAppFolder(), sampleApp);
        WriteFile(onlineApp / "NorvelSetup.ini", "[Settings]\nDownloadBase=" + server.Url("/pub/") +
                                                     "\nProductSiteBase=http://" + kLatin1Name +
                                                     ".example\n");
        fs::create_directories(card);
        server.Serve("/pub/UpdateInfo.cfg", "[MainURL] " + server.Url("/" + kCp949Word + "/"));
        server.Serve("/pub/NoticeInfo.cfg", "[MainURL] " + server.Url("/" + kCp949Word + "/") +
                                                "\r\n[Notice]\r\n1.jpg http://" + kCp949Word + "/\r\n");
    }

    test::CliResult Run(const std::vector<std::string>& args) {
        return test::RunCli(
            args, {"XDG_CONFIG_HOME=" + config.path().string(), "XDG_STATE_HOME=" + config.path().string()});
    }

    TempDir root{"norvel-non-utf8"};
    TempDir config{"norvel-non-utf8-config"};
    test::HttpTestServer server;
    const fs::path sampleApp = root / ("sample-" + kLatin1Name);
    const fs::path onlineApp = root / ("online-" + kLatin1Name);
    const fs::path card = root / ("card-" + kLatin1Name);
};

TEST_F(NonUtf8Text, EveryCommandEndsWithValidJsonOrItsMessage) {
    const std::vector<std::string> selection = {"--trip", "1", "--vehicle", "2", "--navigation", "0"};
    const auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more = {}) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::string shownRoot = root.path().string() + "/";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitStatus;
        bool json;
        std::string expected;  // a part of what is printed
    };
    const Case cases[] = {
        {"check-data, Latin-1 program folder",
         {"check-data", "--app-folder", sampleApp.string()},
         0,
         true,
         "\"dataFolder\":\"" + shownRoot + "sample-" + kShownName + "/Data\""},
        {"install --dry-run, Latin-1 program folder",
         with({"install", "--dry-run", "--card", (root / "plain-card").string(), "--app-folder",
               sampleApp.string()},
              selection),
         0, true, "\"source\":\"" + shownRoot + "sample-" + kShownName + "/Data/"},
        {"install --dry-run, Latin-1 card",
         with({"install", "--dry-run", "--card", card.string(), "--app-folder", sampleApp.string()},
              selection),
         0, true, "\"fits\":true"},
        {"install, Latin-1 card and program folder",
         with({"install", "--verbose", "--card", card.string(), "--app-folder", sampleApp.string()},
              selection),
         0, false, "정상적으로 설치가 되었습니다.\n"},
        {"read-card, Latin-1 card", {"read-card", "--card", card.string()}, 0, true, "\"trip\":1"},
        {"check-updates, code page 949 in [MainURL]",
         {"check-updates", "--app-folder", onlineApp.string()},
         0,
         true,
         "\"updateBaseUrl\":\"" + server.Url("/공지/") + "\""},
        {"notice, code page 949 in both [MainURL]",
         {"notice", "--app-folder", onlineApp.string()},
         0,
         true,
         "\"noticeBaseUrl\":\"" + server.Url("/공지/") + "\""},
        {"manual, Latin-1 product site",
         {"manual", "--trip", "4", "--vehicle", "75", "--navigation", "0", "--app-folder",
          onlineApp.string()},
         0,
         true,
         "\"productPage\":\"http://" + kShownName + ".example/"},
    };
    fs::create_directories(root / "plain-card");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::CliResult r = Run(c.args);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        std::string printed = r.out;
        if (c.json) {
            if (!Json::accept(r.out)) {
                ADD_FAILURE() << "not JSON: " << r.out;
                continue;
            }
            printed = Json::parse(r.out).dump();
        }
        EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
    }
}

}  // namespace
}  // namespace norvel
